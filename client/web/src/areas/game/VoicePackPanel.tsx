// The "语音包" tab wired to the main window root: its monitor switches are the voice-pack
// switches of the AI-partner mode. The AI partner page shows it as its voice-pack tab.

import { useShell } from '../../main/shell';
import { useApp } from '../../shared/store';
import { VoicePackTab } from '../speech';
import { switchVoicePack } from './mode';

export function VoicePackPanel({ initialGame }: { initialGame?: string | null }) {
  const shell = useShell();
  const setResponseMode = useApp((s) => s.actions.game.setResponseMode);
  return (
    <VoicePackTab
      initialGame={initialGame ?? shell.selectedGame}
      monitoredGame={shell.aiActive ? shell.selectedGame : null}
      onMonitorSwitch={(game, on) => void switchVoicePack(shell, setResponseMode, game, on)}
    />
  );
}
