// What the shell offers the pages and dialogs it shows: navigation, the special openings, the game
// choice and the AI-partner switch. Area pages read it with useShell().
//
//   const shell = useShell();
//   shell.navigate('partner');
//   shell.openWallet('coin', true);

import { createContext, useContext } from 'react';
import type { GameId } from '../../config/games';
import type { ModelKind } from '../../shared/models';
import type { NavTarget, PageKey } from './navigation';

export interface WalletParams {
  currency: 'coin' | 'stone';
  records: boolean;
  /** Raised on every opening so the wallet page starts fresh. */
  counter: number;
}

export interface PartnerSeeds {
  profile?: unknown;
  orderFrom?: unknown;
  search?: string;
}

/** Parameters the shell hands to the page it shows. */
export interface PageParams {
  wallet: WalletParams;
  partner: PartnerSeeds | null;
  centerTab: string | null;
  orderCenterSegment: string | null;
  orderCenterOrderId: number | null;
  supportOrder: unknown;
}

export type ShellDialog = 'preferences' | 'modelSources' | 'account' | 'examiner' | 'persona';

export interface ShellApi {
  page: PageKey;
  params: PageParams;
  navigate(target: NavTarget): void;
  openWallet(currency?: WalletParams['currency'], records?: boolean): void;
  openPartnerCenter(tab?: string | null): void;
  openGrabHall(): void;
  openRecharge(): void;
  openQuickOrder(): void;
  openNewcomer(): void;
  openFollowList(kind: 'following' | 'blocklist'): void;
  openPersonalCenter(): void;
  openSupport(order?: unknown): void;
  openPartner(seeds: PartnerSeeds): void;
  openDialog(name: ShellDialog, props?: Record<string, unknown>): void;
  requestModelDownload(kind: ModelKind, reason?: string): void;
  selectedGame: GameId;
  selectGame(id: GameId): void;
  aiActive: boolean;
  setAiActive(on: boolean): Promise<void>;
  /** The AI partner page reports its tab ("chat", "vision", …) so the shell can toggle its voice. */
  setCompanionTab(tab: string | null): void;
  /** The game monitor reports starting and stopping (which switches the AI partner) and its errors. */
  reportMonitorRunning(running: boolean): void;
  reportMonitorError(text: string): void;
  /** The in-game commentary reports each comment; the shell passes it on as "game-agent-reply". */
  reportAgentReply(detail: unknown): void;
  activeAgentId: string | null;
  setActiveAgentId(id: string | null): void;
}

export const ShellContext = createContext<ShellApi | null>(null);

export function useShell(): ShellApi {
  const api = useContext(ShellContext);
  if (!api) throw new Error('useShell outside the main window shell');
  return api;
}
