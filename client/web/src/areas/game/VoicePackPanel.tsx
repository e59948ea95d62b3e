// The "语音包" tab wired to the game session: its monitor switches are the voice-pack
// switches of the AI-partner mode. The AI partner page shows it as its voice-pack tab.

import { useApp } from '../../shared/store';
import { VoicePackTab } from '../speech';
import { switchVoicePack } from './mode';
import { useGameSession } from './session';

export function VoicePackPanel({ initialGame }: { initialGame?: string | null }) {
  const session = useGameSession();
  const setResponseMode = useApp((s) => s.actions.game.setResponseMode);
  return (
    <VoicePackTab
      initialGame={initialGame ?? session.selectedGame}
      monitoredGame={session.aiActive ? session.selectedGame : null}
      onMonitorSwitch={(game, on) => void switchVoicePack(session, setResponseMode, game, on)}
    />
  );
}
