// The main window's commentary service (slot `commentary`): the AI-partner mode of the store's
// `game` section starts and stops the page's one commentary engine; while signed in the active
// persona is its context (a persona load that answers after a newer change is dropped) and the
// selected game its game key. Each comment is stored, announced as "game-agent-reply" and spoken
// under the game-event limits.

import { useEffect, useRef } from 'react';
import {
  chatWithAi,
  listAgents,
  parseReply,
  playtimePromptLine,
  resolve,
  saveMessage,
  getActiveAgentId,
  ACTIVE_AGENT_KEY,
  type Agent,
} from '../ai';
import { getVisionSettings } from '../dialogue';
import { playerName } from '../game';
import { speak } from '../speech';
import {
  captureForVision,
  createCommentary,
  isVisionActive,
  type Commentary,
  type CommentaryReply,
  type GsiKda,
} from '../vision';
import * as cmd from '../../generated/commands';
import { subscribeAppEvent } from '../../shared/boot';
import { emit } from '../../shared/events';
import { latestOnly } from '../../shared/load';
import { useApp, useAppStore } from '../../shared/store';
import { displayName, personaById, personaText, personaVoice } from './personas';

export const SPEECH_FAILED = 'AI 语音播报失败：';

export default function CommentaryService() {
  const store = useAppStore();
  const aiActive = useApp((s) => s.game.aiActive);
  const selectedGame = useApp((s) => s.game.selectedGame);
  const signedIn = useApp((s) => s.auth.isLoggedIn);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const persona = useRef<Agent | null>(null);
  const engine = useRef<Commentary | null>(null);
  const personaLoads = useRef(latestOnly<Agent | null>()).current;
  const live = useRef({ aiActive, showToast });
  live.current = { aiActive, showToast };

  if (!engine.current) {
    engine.current = createCommentary({
      onGsi: (l) => subscribeAppEvent<GsiKda>('GsiKdaUpdate', l),
      fetchLiveclient: (endpoint) => cmd.fetchLiveclientData({ endpoint }),
      playerName,
      chat: (text, prompt, o) => chatWithAi(text, prompt, o),
      replyText: (r) => parseReply(r.content, r.emotionId).text,
      responseMode: () => store.getState().game.responseMode,
      visionSettings: () => getVisionSettings(),
      ownVisionSource: () => resolve('vlm').mode === 'byok',
      isVisionActive: (age) => isVisionActive(age),
      capture: (edge) => captureForVision(edge),
      personaText,
      displayName,
      playtimeLine: playtimePromptLine,
      log: (line) => console.info(line),
      now: () => Date.now(),
      random: Math.random,
      setInterval: (f, ms) => setInterval(f, ms),
      clearInterval: (t) => clearInterval(t as ReturnType<typeof setInterval>),
    });
  }
  const e = engine.current;

  const onReply = (r: CommentaryReply) => {
    const agentId = getActiveAgentId();
    void saveMessage('assistant', r.content, agentId, null)
      .catch(() => {})
      .then(() => emit('game-agent-reply', { agent_id: r.agentId, text: r.content, eventText: r.eventText }));
    const p = persona.current;
    speak({
      text: r.content,
      key: `game-event:${r.agentId}:${r.eventText}:${r.content}`,
      source: 'game-event',
      agentId: r.agentId,
      voiceId: personaVoice(p && p.id === r.agentId ? p : { voiceId: '' }),
      onError: (err) => live.current.showToast({ message: `${SPEECH_FAILED}${err}`, type: 'error' }),
    });
  };
  const replyRef = useRef(onReply);
  replyRef.current = onReply;

  const applyContext = () => {
    const p = persona.current;
    e.setCommentaryContext(live.current.aiActive && p ? { agents: [p], roomId: 'default' } : null);
  };

  // The mode starts and stops the engine; stopping clears its context.
  useEffect(() => {
    if (!aiActive) {
      e.stopCommentary();
      return;
    }
    e.startCommentary((r) => replyRef.current(r));
    applyContext();
    // applyContext reads refs only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [e, aiActive]);

  useEffect(() => e.setCommentaryGame(selectedGame), [e, selectedGame]);

  // The active persona while signed in; a load overtaken by a newer change is dropped.
  const agentId = useApp((s) => s.game.activeAgentId);
  useEffect(() => {
    personaLoads.cancel();
    persona.current = null;
    applyContext();
    if (!signedIn || !agentId) return;
    try {
      localStorage.setItem(ACTIVE_AGENT_KEY, agentId);
    } catch {
      // storage unavailable
    }
    personaLoads.run(
      async () => personaById(agentId, await listAgents()) ?? null,
      (p) => {
        persona.current = p;
        applyContext();
      },
    );
    // applyContext reads refs only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [e, personaLoads, signedIn, agentId]);

  // Logging out stops the engine and clears its context.
  useEffect(() => {
    if (!signedIn) e.stopCommentary();
  }, [e, signedIn]);

  useEffect(() => () => e.stopCommentary(), [e]);
  return null;
}
