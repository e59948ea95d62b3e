// The AI partner page's frame for the game parts: the mode bar ("游戏陪伴" with the selected game)
// and the "语音包" tab. The personas and chat tabs join this page later.

import { useEffect } from 'react';
import { GAMES } from '../../config/games';
import { useShell } from '../../main/shell';
import { VoicePackPanel } from './VoicePackPanel';

export default function CompanionPage() {
  const shell = useShell();
  const { setCompanionTab } = shell;

  useEffect(() => {
    setCompanionTab('voicePack');
    return () => setCompanionTab(null);
  }, [setCompanionTab]);

  return (
    <div className="companion-page" data-testid="companion-page">
      <div className="companion-bar" style={{ display: 'flex', gap: 12, alignItems: 'center', padding: '12px 16px' }}>
        <span data-testid="companion-game">{GAMES[shell.selectedGame].name}</span>
        <button type="button" aria-pressed={shell.aiActive} className={shell.aiActive ? 'ui-btn ui-btn-danger' : 'ui-btn ui-btn-primary'} onClick={() => void shell.setAiActive(!shell.aiActive)}>
          游戏陪伴
        </button>
      </div>
      <div role="tablist" style={{ padding: '0 16px' }}>
        <button type="button" role="tab" aria-selected="true" className="ui-btn ui-btn-ghost">语音包</button>
      </div>
      <VoicePackPanel />
    </div>
  );
}
