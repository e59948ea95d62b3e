// Placeholder of the voice-call window until the call page is built: reads the call parameters
// and the feature flags, and shows the volume from the store.
import { useEffect, useState } from 'react';
import { getVoiceParams, type VoiceParams } from '../generated/commands';
import { errorMessage, listen } from '../shared/bridge';
import { fetchFeatureFlags, useApp } from '../shared/store';

export function VoiceRoot() {
  const volume = useApp((s) => s.audio.volume);
  const [params, setParams] = useState<VoiceParams | null>(null);
  const [trialOn, setTrialOn] = useState<boolean | null>(null);
  const [error, setError] = useState('');

  useEffect(() => {
    getVoiceParams().then(setParams, (e: unknown) => setError(errorMessage(e, '读取通话参数失败')));
    void fetchFeatureFlags().then((f) => setTrialOn(f.trial));
    let off: (() => void) | undefined;
    let gone = false;
    listen<VoiceParams>('voice-params', (p) => setParams(p)).then((u) => (gone ? u() : (off = u)), () => {});
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  return (
    <div data-testid="voice-root" style={{ background: '#12121a', color: '#fff', minHeight: '100vh' }}>
      <p data-testid="partner">{params ? params.partner_name : '等待通话…'}</p>
      <p data-testid="trial">{trialOn === null ? '' : trialOn ? '试音开启' : '试音关闭'}</p>
      <p>音量 {Math.round(volume * 100)}%</p>
      <p role="alert">{error}</p>
    </div>
  );
}
