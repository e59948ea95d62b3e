// The game session service (slot `gameMonitor`, always mounted): the persona list warmed up, the
// CS2 game-state config written once shortly after start, the global shortcuts ("start_companion"
// switches the AI-partner mode, the voice shortcut opens the AI partner page), game detection at
// once and every 5 s while the mode is off, the mode off at session end, and the game monitor.

import { useEffect, useRef } from 'react';
import { isGameId } from '../../config/games';
import * as cmd from '../../generated/commands';
import { useShell } from '../../platform';
import { onSessionEnd } from '../../shared/boot';
import { loadHotkeys, markVoiceHotkey, subscribeHotkeys } from '../../shared/hotkeys';
import { useApp, useAppStore } from '../../shared/store';
import { GameMonitor } from './GameMonitor';
import { GSI_CFG } from './monitor';
import { useGameSession } from './session';

export const DETECT_INTERVAL_MS = 5000;
export const GSI_CFG_DELAY_MS = 300;

export default function GameSession() {
  const shell = useShell();
  const store = useAppStore();
  const session = useGameSession();
  const signedIn = useApp((s) => s.auth.isLoggedIn);
  const live = useRef({ shell, session });
  live.current = { shell, session };

  useEffect(() => {
    cmd.listAgents().catch(() => {});
    const gsi = setTimeout(() => cmd.writeGsiCfg({ params: { ...GSI_CFG } }).catch(() => {}), GSI_CFG_DELAY_MS);
    void loadHotkeys().catch(() => {});
    const offHotkeys = subscribeHotkeys((action) => {
      const { shell, session } = live.current;
      if (action === 'start_companion') void session.setAiActive(!store.getState().game.aiActive);
      else if (shell.page !== 'companion') {
        markVoiceHotkey();
        shell.navigate('companion');
      }
    });
    return () => {
      clearTimeout(gsi);
      offHotkeys();
    };
  }, [store]);

  useEffect(() => {
    let stopped = false;
    const detect = async () => {
      try {
        const id = await cmd.detectActiveGame();
        if (!stopped && isGameId(id) && !store.getState().game.aiActive) live.current.session.selectGame(id);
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
  useEffect(() => onSessionEnd(() => live.current.session.end()), [signedIn]);

  return <GameMonitor session={session} />;
}
