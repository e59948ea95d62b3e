// The "语音包" tab: one card per game with its clip count and monitor switch, and the selected
// game's kill and death clips, each with enable, "试听" and delete; clips are added in ClipDialog.

import { useCallback, useEffect, useState } from 'react';
import { GAME_LIST, isGameId, type GameEntry, type GameId } from '../../config/games';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { ClipDialog } from './ClipDialog';
import {
  clipSize,
  clipUrl,
  deleteClip,
  listClips,
  playIfPlayable,
  toggleClip,
  type Clip,
  type ClipEvent,
} from './clips';
import './speech.css';

export interface VoicePackTabProps {
  /** The game shown first (the first game when outside the table). */
  initialGame?: string | null;
  /** The game the monitor follows now, or null. */
  monitoredGame: GameId | null;
  /** Asks the main window root to start or stop monitoring a game. */
  onMonitorSwitch(game: GameId, on: boolean): void;
}

const SECTIONS: ReadonlyArray<{ event: ClipEvent; label: string; hint: string }> = [
  { event: 'kill', label: '击杀', hint: '击杀敌人时播放' },
  { event: 'death', label: '阵亡', hint: '被击杀时播放' },
];

const errorText = (e: unknown, fallback: string) =>
  e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : fallback;

function Cover({ game }: { game: GameEntry }) {
  if (game.coverVideo) return <video className="speech-cover" src={game.coverVideo} muted playsInline autoPlay loop />;
  if (game.cover)
    return <img className="speech-cover" src={game.cover} alt="" style={{ objectPosition: game.coverPosition }} />;
  return <i className={`fas ${game.icon}`} aria-hidden />;
}

export function VoicePackTab({ initialGame, monitoredGame, onMonitorSwitch }: VoicePackTabProps) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [selected, setSelected] = useState<GameId>(isGameId(initialGame) ? initialGame : GAME_LIST[0]!.id);
  const [clips, setClips] = useState<Clip[]>([]);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState<ClipEvent | null>(null);
  const [deleting, setDeleting] = useState<Clip | null>(null);
  const clipLoads = useLatest<Clip[]>();

  const load = useCallback(() => {
    setLoading(true);
    return clipLoads.run(
      listClips,
      (list) => {
        setClips(Array.isArray(list) ? list : []);
        setLoading(false);
      },
      () => {
        toast({ message: '加载本地语音包失败', type: 'error' });
        setLoading(false);
      },
    );
  }, [toast, clipLoads]);

  useEffect(() => {
    void load();
  }, [load]);

  const toggle = async (clip: Clip, enabled: boolean) => {
    setClips((list) => list.map((c) => (c.id === clip.id ? { ...c, enabled } : c)));
    try {
      await toggleClip(clip.id, enabled);
    } catch (e) {
      setClips((list) => list.map((c) => (c.id === clip.id ? { ...c, enabled: clip.enabled } : c)));
      toast({ message: errorText(e, '操作失败'), type: 'error' });
    }
  };

  const listen = async (clip: Clip) => {
    let ok = false;
    try {
      ok = await playIfPlayable(await clipUrl(clip.id));
    } catch {
      ok = false;
    }
    if (!ok) toast({ message: `播放失败: ${clip.original_filename}`, type: 'error' });
  };

  const remove = async (clip: Clip) => {
    setDeleting(null);
    try {
      await deleteClip(clip.id);
      await load();
      toast({ message: '已删除', type: 'success' });
    } catch {
      toast({ message: '删除失败', type: 'error' });
    }
  };

  const game = GAME_LIST.find((g) => g.id === selected)!;
  const ofGame = clips.filter((c) => c.game === selected);

  return (
    <section className="speech-packs" data-testid="voice-packs">
      <h2 className="speech-heading">本地语音包</h2>
      <div className="speech-cards">
        {GAME_LIST.map((g) => {
          const count = clips.filter((c) => c.game === g.id).length;
          const watched = monitoredGame === g.id;
          return (
            <div
              key={g.id}
              className={`speech-card${g.id === selected ? ' selected' : ''}`}
              style={{ background: g.background }}
              data-testid={`pack-card-${g.id}`}
              role="button"
              tabIndex={0}
              onClick={() => setSelected(g.id)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') setSelected(g.id);
              }}
            >
              <Cover game={g} />
              <div className="speech-card-name">{g.name}</div>
              <div className="speech-card-count">
                {count} 个语音{watched ? ' · 监控中' : ''}
              </div>
              <label className="speech-switch" onClick={(e) => e.stopPropagation()}>
                <input
                  type="checkbox"
                  role="switch"
                  aria-label={`监控${g.name}`}
                  checked={watched}
                  onChange={(e) => onMonitorSwitch(g.id, e.target.checked)}
                />
                监控
              </label>
            </div>
          );
        })}
      </div>
      <h3 className="speech-subheading">{game.name} — 本地语音</h3>
      <p className="speech-note">每个语音可单独启用/停用；删除只影响本机文件</p>
      {loading ? <p className="speech-note">加载中...</p> : null}
      {SECTIONS.map((s) => {
        const list = ofGame.filter((c) => c.gameevent === s.event);
        return (
          <div key={s.event} className="speech-section" data-testid={`pack-section-${s.event}`}>
            <div className="speech-section-head">
              <span className="speech-section-title">{s.label}语音</span>
              <span className="speech-note">{s.hint}</span>
              <span className="speech-count">{list.length} 个语音</span>
              <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setAdding(s.event)}>
                <i className="fas fa-plus" aria-hidden /> 添加本地语音
              </button>
            </div>
            {list.length === 0 && !loading ? <p className="speech-empty">暂无本地语音，点击 + 添加</p> : null}
            {list.map((c) => (
              <div key={c.id} className="speech-clip" data-testid={`clip-${c.id}`}>
                <span className="speech-clip-name">{c.original_filename}</span>
                <span className="speech-clip-size">{clipSize(c.file_size)}</span>
                <input
                  type="checkbox"
                  aria-label={`启用 ${c.original_filename}`}
                  checked={c.enabled}
                  onChange={(e) => void toggle(c, e.target.checked)}
                />
                <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void listen(c)}>
                  试听
                </button>
                <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setDeleting(c)}>
                  删除
                </button>
              </div>
            ))}
          </div>
        );
      })}
      <ClipDialog
        open={adding !== null}
        game={selected}
        event={adding}
        onClose={() => setAdding(null)}
        onAdded={() => void load()}
      />
      <ConfirmDialog
        open={deleting !== null}
        title="删除语音包"
        description={deleting ? `「${deleting.original_filename}」删除后不可恢复。` : ''}
        confirmText="删除"
        tone="danger"
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
