// The game monitor of the game session: follows the AI-partner mode, starting the monitor for the
// selected game when the mode turns on and stopping it when it turns off; the monitor's own start
// and stop set the mode back, its errors go to the session. Speech stops whenever the mode ends.

import { useEffect, useRef } from 'react';
import { emit as shellEmit } from '../../shared/bridge';
import { pageStore, playTracked, stopAllTracked, subscribeAppEvent } from '../../shared/boot';
import * as cmd from '../../generated/commands';
import { stopSpeech } from '../speech';
import { BACKEND, createGameMonitor, type GameMonitor as Monitor } from './monitor';
import type { GameSessionView } from './session';

export function GameMonitor({ session }: { session: GameSessionView }) {
  const live = useRef(session);
  live.current = session;
  const monitor = useRef<Monitor | null>(null);

  if (!monitor.current) {
    monitor.current = createGameMonitor({
      ...BACKEND,
      responseMode: () => pageStore()?.getState().game.responseMode ?? 'voice',
      stopClips: () => stopAllTracked(),
      playClip: (url) => void playTracked(url),
      notify: (event, emotionId) => void shellEmit('pet-game-event', { event, emotionId }).catch(() => {}),
      onMonitoringChange: (on) => live.current.monitorRunning(on),
      onError: (text) => live.current.monitorError(text),
    });
  }

  useEffect(() => {
    const m = monitor.current!;
    let alive = true;
    cmd.getDebugPollMode().then(
      (on) => alive && m.setDebugPoll(on === true),
      () => {},
    );
    const off = subscribeAppEvent<unknown>('DebugPollMode', (d) => {
      const on = typeof d === 'boolean' ? d : !!(d && typeof d === 'object' && (d as { enabled?: unknown }).enabled);
      m.setDebugPoll(on);
    });
    return () => {
      alive = false;
      off();
      m.dispose();
    };
  }, []);

  const { aiActive, selectedGame } = session;
  useEffect(() => {
    const m = monitor.current!;
    if (aiActive && !m.monitoring) void m.startMonitoring(selectedGame);
    if (!aiActive) {
      if (m.monitoring) m.stopMonitoring();
      stopSpeech();
    }
  }, [aiActive, selectedGame]);

  return null;
}
