// The global shortcuts of the AI partner: "start_companion" switches the AI-partner mode, the
// voice shortcut opens the AI partner page. The main window's root renders this from its start,
// so a shortcut pressed at once is not lost while the lazily loaded services arrive.

import { useEffect, useRef } from 'react';
import { useShell } from '../../platform';
import { loadHotkeys, markVoiceHotkey, subscribeHotkeys } from '../../shared/hotkeys';
import { useAppStore } from '../../shared/store';
import { useGameSession } from './session';

export function GameHotkeys() {
  const shell = useShell();
  const store = useAppStore();
  const session = useGameSession();
  const live = useRef({ shell, session });
  live.current = { shell, session };

  useEffect(() => {
    void loadHotkeys().catch(() => {});
    return subscribeHotkeys((action) => {
      const { shell, session } = live.current;
      if (action === 'start_companion') void session.setAiActive(!store.getState().game.aiActive);
      else if (shell.page !== 'companion') {
        markVoiceHotkey();
        shell.navigate('companion');
      }
    });
  }, [store]);

  return null;
}
