// The channel hall: search, rotating banners and the popular clubs; the club rail; the
// create/join dialog.

import { useCallback, useEffect, useRef, useState } from 'react';
import { resolveImageSource } from '../../shared/boot';
import { compressImage, readImageSize } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import * as api from './api';
import { Dialog, errorText } from './Dialog';
import { utf16Length } from './rules';
import type { Banner, SearchHit } from './types';

export const SEARCH_DEBOUNCE_MS = 300;
export const BANNER_MS = 3000;
const img = (v: unknown) => resolveImageSource(v, apiOrigin());

export function ClubRail({ onCreate }: { onCreate: () => void }) {
  const clubs = useApp((s) => s.channel.hallClubs);
  const current = useApp((s) => s.channel.currentSectId);
  const a = useApp((s) => s.actions.channel);
  return (
    <nav className="chn-rail" aria-label="俱乐部">
      {clubs.map((c) => {
        const badge = img(c.badge_url);
        return (
          <button
            key={c.sect_id}
            type="button"
            title={c.name ?? ''}
            className={`chn-rail-item${current === c.sect_id ? ' on' : ''}`}
            onClick={() => a.setCurrentSectId(c.sect_id)}
          >
            {badge ? <img src={badge} alt="" /> : (Array.from(c.name ?? '')[0] ?? '宗')}
          </button>
        );
      })}
      <button
        type="button"
        className="chn-rail-item add"
        title="创建/加入频道"
        aria-label="创建/加入频道"
        onClick={onCreate}
      >
        +
      </button>
    </nav>
  );
}

export function HallView({
  loading,
  error,
  onSearch,
  onRetry,
  onCreate,
}: {
  loading: boolean;
  error: string;
  onSearch: (q: string) => void;
  onRetry: () => void;
  onCreate: () => void;
}) {
  const clubs = useApp((s) => s.channel.hallClubs);
  const banners = useApp((s) => s.channel.hallBanners);
  const agent = useApp((s) => s.channel.agentName);
  const a = useApp((s) => s.actions.channel);
  const [q, setQ] = useState('');
  const [index, setIndex] = useState(0);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const t = setTimeout(() => onSearch(q.trim()), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [q]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (banners.length <= 1) return;
    const t = setInterval(() => setIndex((i) => (i + 1) % banners.length), BANNER_MS);
    return () => clearInterval(t);
  }, [banners.length]);

  const n = banners.length;
  const at = (k: number) => banners[(((index + k) % n) + n) % n];
  const big = n ? at(0) : undefined;
  const bannerFace = (b: Banner) => {
    const src = img(b.image_url);
    return src ? <img src={src} alt="" /> : <span>{b.name}</span>;
  };

  return (
    <div className="chn-hall" data-testid="channel-hall">
      <input
        className="ui-input chn-search"
        placeholder="搜索你想加入的频道名称"
        value={q}
        onChange={(e) => setQ(e.target.value)}
      />
      <span className="chn-hidden" role="status">{`AI 客服 ${agent} 在线`}</span>
      {big && (
        <div className="chn-banners">
          {n > 1 && (
            <button
              type="button"
              className="chn-banner side"
              aria-label={`切换到 ${at(-1)!.name ?? ''}`}
              onClick={() => setIndex((i) => (i - 1 + n) % n)}
            >
              {bannerFace(at(-1)!)}
            </button>
          )}
          <button
            type="button"
            className="chn-banner big"
            aria-label={`进入 ${big.name ?? ''}`}
            onClick={() => a.setCurrentSectId(big.sect_id)}
          >
            {bannerFace(big)}
          </button>
          {n > 1 && (
            <button
              type="button"
              className="chn-banner side"
              aria-label={`切换到 ${at(1)!.name ?? ''}`}
              onClick={() => setIndex((i) => (i + 1) % n)}
            >
              {bannerFace(at(1)!)}
            </button>
          )}
        </div>
      )}
      <h3>热门俱乐部</h3>
      {clubs.length === 0 ? (
        <div className="chn-empty">
          {loading ? (
            '正在加载频道...'
          ) : error ? (
            <>
              <span>{error}</span>
              <button type="button" className="ui-btn" onClick={onRetry}>
                重试
              </button>
            </>
          ) : (
            <>
              <span>{q.trim() ? '没有找到匹配的频道' : '暂无俱乐部，等待开通'}</span>
              <button type="button" className="ui-btn ui-btn-primary" onClick={onCreate}>
                创建/加入频道
              </button>
            </>
          )}
        </div>
      ) : (
        <div className="chn-clubs">
          {clubs.map((c) => {
            const cover = img(c.cover_url);
            return (
              <button
                key={c.sect_id}
                type="button"
                className="chn-club"
                data-testid="channel-club"
                onClick={() => a.setCurrentSectId(c.sect_id)}
              >
                <div className="chn-club-cover">
                  {cover ? <img src={cover} alt="" /> : <i className="fa-regular fa-image" aria-hidden />}
                </div>
                <div className="chn-chips">
                  {c.category && <span className="chn-chip category">{c.category}</span>}
                  {(c.badges ?? []).map((b, i) => (
                    <span key={i} className={`chn-chip ${b.key ?? ''}`}>
                      {b.name}
                    </span>
                  ))}
                </div>
                <strong>{c.name}</strong>
                <span>{c.leader_name || '官方'}</span>
                <span className="chn-muted">{c.description || '暂无简介'}</span>
                <span>{`人数:${c.online_count ?? 0}`}</span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

export const MIN_IMAGE = 128;
export const MAX_IMAGE = 512;
const MAX_DATA_URL = 200 * 1024;

/** Checks and compresses a channel image: at least 128 px on its shorter side, 512 px, quality 0.8. */
export async function channelImage(file: File): Promise<string> {
  let size: { width: number; height: number };
  try {
    size = await readImageSize(file);
  } catch (e) {
    throw new Error(errorText(e, '图片处理失败，请换一张图片'));
  }
  if (Math.min(size.width, size.height) < MIN_IMAGE) throw new Error(`图片尺寸最小为 ${MIN_IMAGE}×${MIN_IMAGE}`);
  try {
    return await compressImage(file, MAX_IMAGE, 0.8, MAX_DATA_URL);
  } catch (e) {
    throw new Error(errorText(e, '图片处理失败，请换一张图片'));
  }
}

export function CreateJoinDialog({
  startAtCreate,
  onClose,
  onCreated,
}: {
  startAtCreate: boolean;
  onClose: () => void;
  onCreated: () => void;
}) {
  const canManage = useApp((s) => s.channel.canManageSect);
  const sectId = useApp((s) => s.channel.currentSectId);
  const categories = useApp((s) => s.channel.sectCategories);
  const a = useApp((s) => s.actions.channel);
  const mayCreate = canManage && sectId !== null;
  const [step, setStep] = useState<'entry' | 'create'>(startAtCreate && mayCreate ? 'create' : 'entry');
  const [q, setQ] = useState('');
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [searchError, setSearchError] = useState('');
  const searches = useLatest<SearchHit[]>();
  const [name, setName] = useState('');
  const [kind, setKind] = useState<'voice' | 'text'>('voice');
  const [category, setCategory] = useState(0);
  const [image, setImage] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const runSearch = useCallback(
    (text: string) => {
      const t = text.trim();
      if (!t) {
        searches.cancel();
        setHits(null);
        setSearching(false);
        return;
      }
      setSearching(true);
      setSearchError('');
      void searches.run(
        () => api.search(t),
        (r) => {
          setHits(r);
          setSearching(false);
        },
        (e) => {
          setSearchError(errorText(e, '搜索频道失败，请稍后重试'));
          setSearching(false);
        },
      );
    },
    [searches],
  );
  useEffect(() => {
    if (step !== 'entry') return;
    const t = setTimeout(() => runSearch(q), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [q, step, runSearch]);

  const join = (id: number) => {
    a.setCurrentSectId(null);
    a.setCurrentChannel(id);
    onClose();
  };

  const create = async () => {
    const n = name.trim();
    if (busy || sectId === null || utf16Length(n) < 1 || utf16Length(n) > 20) return;
    setBusy(true);
    setError('');
    try {
      await api.createChannel(sectId, {
        name: n,
        kind,
        ...(category ? { category_id: category } : {}),
        ...(image ? { cover_base64: image } : {}),
      });
      onCreated();
      onClose();
    } catch (e) {
      setError(errorText(e, '创建频道失败，请稍后重试'));
    } finally {
      setBusy(false);
    }
  };

  const pick = async (f: File | undefined) => {
    if (!f) return;
    setError('');
    try {
      setImage(await channelImage(f));
    } catch (e) {
      setError(errorText(e, '图片处理失败，请换一张图片'));
    }
  };

  return (
    <Dialog
      title={step === 'entry' ? '创建/加入频道' : '创建频道'}
      onClose={onClose}
      testId="channel-create-join"
      busy={busy}
    >
      {step === 'entry' ? (
        <div className="chn-col">
          <button type="button" className="chn-card" disabled={!mayCreate} onClick={() => setStep('create')}>
            <strong>创建频道</strong>
            <span>{mayCreate ? '点击展开创建语音或文字频道' : '创建频道权限需要宗门宗主'}</span>
          </button>
          <div className="chn-card">
            <strong>加入频道</strong>
            <div className="chn-row">
              <input
                className="ui-input"
                placeholder="输入频道名称或者频道ID"
                value={q}
                onChange={(e) => setQ(e.target.value)}
                onKeyDown={(e) => {
                  if (isEnterSubmit(e)) runSearch(q);
                }}
              />
              <button type="button" className="ui-btn" onClick={() => runSearch(q)}>
                搜索
              </button>
            </div>
            {searching ? (
              <span>搜索中…</span>
            ) : searchError ? (
              <span className="chn-error">{searchError}</span>
            ) : hits && hits.length === 0 ? (
              <span>没有找到匹配的频道，换个名称或频道 ID 试试</span>
            ) : (
              (hits ?? []).map((h) => (
                <button key={h.channel.id} type="button" className="chn-hit" onClick={() => join(h.channel.id)}>
                  <i
                    className={h.channel.kind === 'text' ? 'fa-solid fa-hashtag' : 'fa-solid fa-volume-high'}
                    aria-hidden
                  />
                  <span>{h.channel.name}</span>
                  <span className="chn-muted">{h.sect.name}</span>
                  <span>{`${h.channel.online_count ?? 0}/${h.channel.max_participants ?? 0}`}</span>
                </button>
              ))
            )}
          </div>
        </div>
      ) : (
        <div className="chn-col">
          <label className="chn-field">
            <span>上传频道图片</span>
            <input
              type="file"
              accept="image/*"
              aria-label="添加图片"
              onChange={(e) => void pick(e.target.files?.[0])}
            />
            <span className="chn-muted">{`图片尺寸最大为${MAX_IMAGE}*${MAX_IMAGE}`}</span>
            <span className="chn-muted">{`最小为${MIN_IMAGE}*${MIN_IMAGE}`}</span>
            {image && <img className="chn-preview" src={image} alt="" />}
          </label>
          <label className="chn-field">
            <span>频道名称</span>
            <input className="ui-input" maxLength={20} value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <fieldset className="chn-field">
            <legend>频道类型</legend>
            <label>
              <input type="radio" checked={kind === 'voice'} onChange={() => setKind('voice')} /> 语音频道
            </label>
            <label>
              <input type="radio" checked={kind === 'text'} onChange={() => setKind('text')} /> 文字频道
            </label>
          </fieldset>
          <label className="chn-field">
            <span>所属分类</span>
            <select className="ui-input" value={category} onChange={(e) => setCategory(Number(e.target.value))}>
              <option value={0}>未分类</option>
              {categories.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
            {categories.length === 0 && <span className="chn-muted">暂无可选分类</span>}
          </label>
          {error && <div className="chn-error">{error}</div>}
          <div className="chn-actions">
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              disabled={busy || utf16Length(name) < 1}
              onClick={() => void create()}
            >
              {busy ? '创建中…' : '创建频道'}
            </button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
