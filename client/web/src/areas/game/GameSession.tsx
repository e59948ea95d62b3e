// The game session service (slot `gameMonitor`, always mounted): the persona list warmed up, the
// CS2 game-state config written once shortly after start, game detection at once and every 5 s
// while the mode is off, the mode off at session end, and the game monitor. The global shortcuts
// are GameHotkeys.tsx, which the main window's root renders from its start.

import { useEffect, useRef } from 'react';
import { isGameId } from '../../config/games';
import * as cmd from '../../generated/commands';
import { onSessionEnd } from '../../shared/boot';
import { useApp, useAppStore } from '../../shared/store';
import { GameMonitor } from './GameMonitor';
import { GSI_CFG } from './monitor';
import { useGameSession } from './session';

export const DETECT_INTERVAL_MS = 5000;
export const GSI_CFG_DELAY_MS = 300;

export default function GameSession() {
  const store = useAppStore();
  const session = useGameSession();
  const signedIn = useApp((s) => s.auth.isLoggedIn);
  const live = useRef(session);
  live.current = session;

  useEffect(() => {
    cmd.listAgents().catch(() => {});
    const gsi = setTimeout(() => cmd.writeGsiCfg({ params: { ...GSI_CFG } }).catch(() => {}), GSI_CFG_DELAY_MS);
    return () => clearTimeout(gsi);
  }, []);

  useEffect(() => {
    let stopped = false;
    const detect = async () => {
      try {
        const id = await cmd.detectActiveGame();
        if (!stopped && isGameId(id) && !store.getState().game.aiActive) live.current.selectGame(id);
      } catch {
        // detection keeps running after failures
      }
    };
    void detect();
    const t = setInterval(() => void detect(), DETECT_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(t);
    };
  }, [store]);

  // The session-end registry empties at every run: register again for each session.
  useEffect(() => onSessionEnd(() => live.current.end()), [signedIn]);

  return <GameMonitor session={session} />;
}
