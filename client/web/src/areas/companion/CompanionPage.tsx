// The page "AI 陪伴": the top bar with its tabs, the persona cards (own personas, the built-in
// characters, a create card) and the chat stage of the persona opened.

import { useCallback, useEffect, useState } from 'react';
import { deleteAgent, listAgents, resolve, subscribe, TASK_KEYS, type Agent } from '../ai';
import { useShell, type NoParams, type PageProps } from '../../platform';
import { usePageEvent } from '../../shared/events';
import { useAppStore } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { setCompanionTab, VoicePackPanel } from '../game';
import { stopSpeech } from '../speech';
import { backgroundOf } from './art';
import { ChatStage } from './ChatStage';
import './companion.css';
import './events';
import { CHARACTERS, characterById, characterPersona, displayName, KIND_EMOJI, personaById } from './personas';

export type CompanionTab = 'chat' | 'voice';

const ownTaskCount = () => TASK_KEYS.filter((t) => resolve(t).mode === 'byok').length;

export function modelSettingsTitle(n: number): string {
  return n > 0 ? `模型设置 · 已有 ${n} 个模块使用你自己的 Key` : '模型设置 · 用自己的 API Key，也可直接用平台通道';
}

export default function CompanionPage(_: PageProps<NoParams>) {
  const shell = useShell();
  const store = useAppStore();
  const [tab, setTab] = useState<CompanionTab>('chat');
  const [agents, setAgents] = useState<Agent[]>([]);
  const [openId, setOpenId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Agent | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [ownCount, setOwnCount] = useState(ownTaskCount);

  const reload = useCallback(async () => {
    // Rows of built-in characters (kept for their messages) are not the user's own personas.
    const list = (await listAgents()).filter((a) => !characterById(a.id));
    setAgents(list);
    return list;
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);
  useEffect(() => subscribe(() => setOwnCount(ownTaskCount())), []);
  usePageEvent('companion-personas-changed', () => void reload());
  useEffect(() => {
    setCompanionTab(tab);
  }, [tab]);
  useEffect(() => () => setCompanionTab(null), []);

  const switchTab = (t: CompanionTab) => {
    if (t === 'voice') stopSpeech();
    setTab(t);
  };
  const edit = (id: string | null) => shell.openDialog('persona', { agentId: id });

  const remove = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    const id = deleting.id;
    await deleteAgent(id);
    const list = await reload();
    const { game, actions } = store.getState();
    if (game.activeAgentId === id) actions.game.setActiveAgentId(list[0]?.id ?? null);
    setDeleteBusy(false);
    setDeleting(null);
  };

  const persona = openId ? personaById(openId, agents) : undefined;

  return (
    <div className="companion-page" data-testid="companion-page" data-tab={tab}>
      <header className="companion-top">
        <h1>AI 陪伴</h1>
        <div className="companion-tabs" role="tablist" data-testid="companion-tabs">
          <button type="button" role="tab" aria-selected={tab === 'chat'} onClick={() => switchTab('chat')}>
            角色
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'voice'}
            onClick={() => switchTab('voice')}
            data-testid="voice-tab"
          >
            语音包 <span className="companion-badge">免费</span>
          </button>
        </div>
        <button
          type="button"
          className="ui-btn ui-btn-ghost"
          title={modelSettingsTitle(ownCount)}
          aria-label={modelSettingsTitle(ownCount)}
          onClick={() => shell.openDialog('modelSources')}
        >
          <i className="fas fa-sliders" aria-hidden="true" />
        </button>
        <button type="button" className="ui-btn ui-btn-primary" onClick={() => edit(null)}>
          创建角色卡
        </button>
      </header>

      {tab === 'voice' ? (
        <section className="companion-voice-tab" data-testid="voice-pack-tab" aria-label="语音包">
          <VoicePackPanel />
        </section>
      ) : persona ? (
        <ChatStage
          key={persona.id}
          persona={persona}
          own={agents.some((a) => a.id === persona.id)}
          onBack={() => setOpenId(null)}
          onEdit={() => {
            setOpenId(null);
            edit(persona.id);
          }}
        />
      ) : (
        <section className="companion-cards-view">
          <h2>选择你的陪伴角色</h2>
          <p className="companion-muted">点卡片进入对话 · 也可以上传背景图，创建属于你自己的角色</p>
          <div className="companion-cards" data-testid="persona-cards">
            {agents.map((a) => {
              const name = displayName(a);
              const bg = backgroundOf(a.avatar);
              return (
                <article key={a.id} className="companion-card is-own" data-testid="own-card" data-id={a.id}>
                  <div className="companion-card-art" style={bg}>
                    {bg ? null : <span className="companion-initial">{Array.from(name)[0]}</span>}
                  </div>
                  <span className="companion-badge">自建</span>
                  <h3>{name}</h3>
                  <p className="companion-muted">{a.personality || '（暂无人设）'}</p>
                  <footer>
                    <span>🧩 我的角色</span>
                    <button type="button" className="ui-btn ui-btn-primary" onClick={() => setOpenId(a.id)}>
                      开始对话
                    </button>
                    <button type="button" className="ui-btn ui-btn-ghost" onClick={() => edit(a.id)}>
                      编辑
                    </button>
                    <button type="button" className="ui-btn ui-btn-danger" onClick={() => setDeleting(a)}>
                      删除
                    </button>
                  </footer>
                </article>
              );
            })}
            {CHARACTERS.map((c) => (
              <article key={c.id} className="companion-card" data-testid="builtin-card" data-id={c.id}>
                <div className="companion-card-art" style={backgroundOf(c.card)} />
                <span className="companion-badge">{c.sex}</span>
                <h3>{c.name}</h3>
                <div className="companion-tags">
                  {c.tags.map((t) => (
                    <span key={t}>{`#${t}`}</span>
                  ))}
                </div>
                <p className="companion-muted">{c.line}</p>
                <footer>
                  <span>{`${KIND_EMOJI[c.kind]} ${c.kind}`}</span>
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    onClick={() => setOpenId(characterPersona(c).id)}
                  >
                    开始对话
                  </button>
                </footer>
              </article>
            ))}
            <button type="button" className="companion-card is-create" onClick={() => edit(null)}>
              <strong>创建角色卡</strong>
              <span className="companion-muted">上传背景图 · 自定义人设</span>
            </button>
          </div>
        </section>
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={deleting ? `删除角色「${displayName(deleting)}」？` : ''}
        tone="danger"
        confirmText="删除"
        busy={deleteBusy}
        onConfirm={() => void remove()}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
