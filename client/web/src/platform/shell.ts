// What the shell offers the pages, services and dialogs it shows: navigation with typed routes,
// the special openings and the dialogs it owns. Area code reads it with useShell().
//
//   const shell = useShell();
//   shell.navigate({ page: 'orderCenter', params: { orderId: 42 } });
//   shell.openWallet('coin', true);

import { createContext, useContext } from 'react';
import type { ModelKind } from '../shared/models';
import type { ChannelInvite } from '../shared/store';
import type { FollowedUser, NavTarget, PageKey, PartnerParams, Route, SupportOrder, WalletParams } from './routes';

export type ShellDialog = 'preferences' | 'modelSources' | 'account' | 'examiner' | 'persona';

/** Props of the dialogs the shell opens by name. */
export interface ShellDialogProps {
  agentId?: string | null;
}

export interface ShellApi {
  page: PageKey;
  /** The page shown with its parameters. */
  route: Route;
  /** A page key or a page with its parameters; "messages" opens the messages overlay. */
  navigate(target: NavTarget | Route): void;
  openWallet(currency?: WalletParams['currency'], records?: boolean): void;
  openPartnerCenter(tab?: string | null): void;
  openGrabHall(): void;
  openRecharge(): void;
  openQuickOrder(): void;
  openNewcomer(): void;
  openFollowList(kind: 'following' | 'blocklist'): void;
  openPersonalCenter(): void;
  openSupport(order?: SupportOrder | null): void;
  openPartner(seeds: PartnerParams): void;
  /** Looks the partner profile up and shows it ("资料加载失败，请稍后重试" on failure). */
  openPartnerProfile(userId: number): Promise<void>;
  /** A follow list's user: their partner profile, when they offer play ("资料不存在" otherwise). */
  openFollowedProfile(user: FollowedUser): Promise<void>;
  /** Enters the invitation's channel (flag "channel"), dropping the invitation. */
  acceptChannelInvite(invite: ChannelInvite): void;
  declineChannelInvite(): void;
  /** Invites a partner to try the voice channel the user is in. */
  invitePartnerToTry(userId: number): Promise<void>;
  openDialog(name: ShellDialog, props?: ShellDialogProps): void;
  /** Shows the model download dialog; `onReady` runs once the model is ready (not when the
   *  dialog closes first or another request replaces it). */
  requestModelDownload(kind: ModelKind, reason?: string, onReady?: () => void): void;
}

export const ShellContext = createContext<ShellApi | null>(null);

export function useShell(): ShellApi {
  const api = useContext(ShellContext);
  if (!api) throw new Error('useShell outside the main window shell');
  return api;
}
