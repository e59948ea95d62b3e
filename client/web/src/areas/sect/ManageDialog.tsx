// The leader's management dialog: applications, members (50 a page), the sect's profile with
// cover, category, tags, games and banners, and the dissolution.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { formatRelativeTime } from '../../shared/format';
import { ConfirmDialog } from '../../shared/ui';
import { LevelBadge } from '../market';
import {
  dissolveSect,
  kickMember,
  myStatus,
  reviewApplication,
  sectDetail,
  updateSect,
  type UpdateRequest,
} from './api';
import { loadDictionaries, type Dictionaries } from './dictionaries';
import { useAlive, useLatest, type Toast } from './hooks';
import { compressFor } from './images';
import {
  approxKb,
  errorMessage,
  LIMITS,
  memberName,
  type PendingApplication,
  type SectDetail,
  type SectMemberRecord,
} from './model';
import { gameItems, LimitedChips, SectDialog, SectPicture, SingleChips } from './widgets';

const PAGE_SIZE = 50;

export interface ProfileEdits {
  category: string;
  tags: string[];
  games: string[];
  /** A newly chosen cover (data URL), or null when untouched. */
  cover: string | null;
  /** The new banner list that replaces the current one, or null when untouched ([] = remove all). */
  banners: string[] | null;
}

/** The save body: the cover and banners only when they were chosen or cleared. */
export function updateBody(e: ProfileEdits): UpdateRequest {
  const body: UpdateRequest = { category: e.category, tags: e.tags, game_keys: e.games };
  if (e.cover) body.cover_base64 = e.cover;
  if (e.banners !== null) body.banner_base64s = e.banners;
  return body;
}

type Confirm = { kind: 'kick'; member: SectMemberRecord } | { kind: 'dissolve' } | null;

export function ManageDialog({
  sect,
  toast,
  onClose,
  onChanged,
  onDissolved,
}: {
  sect: SectDetail;
  toast: Toast;
  onClose: () => void;
  onChanged: () => void;
  onDissolved: () => void;
}) {
  const alive = useAlive();
  const seq = useLatest();
  const [applications, setApplications] = useState<PendingApplication[]>([]);
  const [members, setMembers] = useState<SectMemberRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(true);
  const [acting, setActing] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [dicts, setDicts] = useState<Dictionaries | null>(null);
  const [current, setCurrent] = useState<{
    cover: string;
    category: string;
    tags: string[];
    games: string[];
    banners: string[];
  }>({
    cover: sect.cover_url ?? '',
    category: sect.category ?? '',
    tags: sect.tags ?? [],
    games: sect.game_keys ?? [],
    banners: sect.banner_urls ?? [],
  });
  const [edits, setEdits] = useState<ProfileEdits>({
    category: sect.category ?? '',
    tags: sect.tags ?? [],
    games: sect.game_keys ?? [],
    cover: null,
    banners: null,
  });
  const dirty = useRef(false);
  const [saving, setSaving] = useState(false);
  const [dissolving, setDissolving] = useState(false);
  const [imageError, setImageError] = useState<string | null>(null);

  const edit = (patch: Partial<ProfileEdits>) => {
    dirty.current = true;
    setEdits((e) => ({ ...e, ...patch }));
  };

  const load = useCallback(
    (p: number) => {
      const latest = seq();
      setLoading(true);
      Promise.all([
        p === 1 ? myStatus() : Promise.resolve(null),
        sectDetail(sect.id, { page: p, page_size: PAGE_SIZE }),
      ])
        .then(([status, d]) => {
          if (!latest()) return;
          setLoading(false);
          if (status) setApplications(Array.isArray(status.pending_applications) ? status.pending_applications : []);
          const rows = Array.isArray(d?.members?.items) ? d.members.items : [];
          setMembers((prev) => (p === 1 ? rows : [...prev, ...rows]));
          setTotal(Number(d?.members?.total) || 0);
          setPage(p);
          if (p === 1 && d && !dirty.current) {
            const next = {
              cover: d.cover_url ?? '',
              category: d.category ?? '',
              tags: d.tags ?? [],
              games: d.game_keys ?? [],
              banners: d.banner_urls ?? [],
            };
            setCurrent(next);
            setEdits({ category: next.category, tags: next.tags, games: next.games, cover: null, banners: null });
          }
        })
        .catch((e: unknown) => {
          if (!latest()) return;
          setLoading(false);
          toast(errorMessage(e, '加载宗门管理数据失败'), 'error');
        });
    },
    [seq, sect.id, toast],
  );
  useEffect(() => load(1), [load]);
  useEffect(() => {
    void loadDictionaries('', '').then((d) => alive() && setDicts(d));
  }, [alive]);

  const review = (a: PendingApplication, approve: boolean) => {
    if (acting) return;
    setActing(`review-${a.partner_id}`);
    reviewApplication(sect.id, a.partner_id, approve)
      .then(() => {
        if (!alive()) return;
        load(1);
        onChanged();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '审核失败'), 'error'))
      .finally(() => alive() && setActing(null));
  };
  const kick = (m: SectMemberRecord) => {
    if (acting) return;
    setActing(`kick-${m.partner_id}`);
    kickMember(sect.id, m.partner_id)
      .then(() => {
        if (!alive()) return;
        setConfirm(null);
        load(1);
        onChanged();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '移出成员失败'), 'error'))
      .finally(() => alive() && setActing(null));
  };

  const pickCover = (file: File | undefined) => {
    if (!file) return;
    setImageError(null);
    compressFor(file, 'cover')
      .then((url) => alive() && edit({ cover: url }))
      .catch((e: unknown) => alive() && setImageError(errorMessage(e, '图片处理失败，请换一张图片')));
  };
  const pickBanners = async (files: FileList | null) => {
    if (!files || files.length === 0) return;
    setImageError(null);
    const start = edits.banners ?? [];
    if (start.length + files.length > LIMITS.banners) return setImageError(`轮播图最多 ${LIMITS.banners} 张`);
    const added: string[] = [];
    for (const f of Array.from(files)) {
      try {
        added.push(await compressFor(f, 'banner'));
      } catch (e) {
        if (alive()) setImageError(errorMessage(e, '图片处理失败，请换一张图片'));
        return;
      }
    }
    if (alive()) edit({ banners: [...start, ...added] });
  };

  const save = () => {
    if (saving) return;
    setSaving(true);
    updateSect(sect.id, updateBody(edits))
      .then(() => {
        if (!alive()) return;
        setCurrent((c) => ({
          cover: edits.cover ?? c.cover,
          category: edits.category,
          tags: edits.tags,
          games: edits.games,
          banners: edits.banners ?? c.banners,
        }));
        setEdits((e) => ({ ...e, cover: null, banners: null }));
        dirty.current = false;
        toast('宗门资料已更新', 'success');
        onChanged();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '保存宗门资料失败'), 'error'))
      .finally(() => alive() && setSaving(false));
  };
  const dissolve = () => {
    if (dissolving) return;
    setDissolving(true);
    dissolveSect(sect.id)
      .then(() => {
        if (!alive()) return;
        setConfirm(null);
        onDissolved();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '注销宗门失败'), 'error'))
      .finally(() => alive() && setDissolving(false));
  };

  const shownBanners = edits.banners ?? current.banners;
  const dictNote = (kind: 'tax' | 'games') =>
    !dicts ? (
      <div className="sect-note">字典加载中…</div>
    ) : kind === 'tax' ? (
      <div className="sect-note warn">分类/标签字典加载失败，暂时无法选择</div>
    ) : (
      <div className="sect-note warn">游戏清单加载失败，暂时无法选择</div>
    );

  return (
    <SectDialog title={`宗门管理 · ${sect.name ?? ''}`} onClose={onClose} testId="sect-manage" wide>
      <section className="sect-manage-part" aria-label="待审核申请">
        <h4>待审核申请（{applications.length}）</h4>
        {applications.length === 0 ? (
          <div className="sect-note">暂无待审核申请</div>
        ) : (
          <ul className="sect-manage-list">
            {applications.map((a) => (
              <li key={a.partner_id} data-partner-id={a.partner_id}>
                <Avatar value={a.avatar_url} alt={memberName(a)} style={{ width: 32, height: 32 }} />
                <span>{memberName(a)}</span>
                <LevelBadge level={a.level} />
                <small>申请于 {formatRelativeTime(a.created_at)}</small>
                <button
                  type="button"
                  className="ui-btn ui-btn-primary"
                  disabled={acting !== null}
                  onClick={() => review(a, true)}
                >
                  通过
                </button>
                <button
                  type="button"
                  className="ui-btn ui-btn-ghost"
                  disabled={acting !== null}
                  onClick={() => review(a, false)}
                >
                  拒绝
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="sect-manage-part" aria-label="宗门成员">
        <h4>宗门成员（{total}）</h4>
        <ul className="sect-manage-list">
          {members.map((m) => (
            <li key={m.partner_id} data-partner-id={m.partner_id}>
              <Avatar value={m.avatar_url} alt={memberName(m)} style={{ width: 32, height: 32 }} />
              <span>{memberName(m)}</span>
              <LevelBadge level={m.level} />
              {m.is_leader ? (
                <span className="sect-mine">宗主</span>
              ) : (
                <button
                  type="button"
                  className="ui-btn ui-btn-danger"
                  disabled={acting !== null}
                  onClick={() => setConfirm({ kind: 'kick', member: m })}
                >
                  移出
                </button>
              )}
            </li>
          ))}
        </ul>
        {members.length > 0 && members.length < total ? (
          <button
            type="button"
            className="ui-btn ui-btn-ghost sect-more-btn"
            disabled={loading}
            onClick={() => load(page + 1)}
          >
            加载更多（{members.length}/{total}）
          </button>
        ) : null}
      </section>

      <section className="sect-manage-part" aria-label="宗门资料">
        <h4>宗门资料</h4>
        <div className="sect-field">
          <span>封面</span>
          <div className="sect-field-row">
            <SectPicture url={edits.cover ?? current.cover} alt="宗门封面" className="sect-manage-cover" />
            <label className="ui-btn ui-btn-ghost sect-upload">
              更换封面
              <input
                type="file"
                accept="image/*"
                aria-label="更换封面"
                hidden
                onChange={(e) => pickCover(e.target.files?.[0])}
              />
            </label>
            <small data-testid="manage-cover-status">
              {edits.cover ? `${approxKb(edits.cover)}（保存后生效）` : current.cover ? '当前封面' : '未设置封面'}
            </small>
          </div>
        </div>
        <div className="sect-field">
          <span>分类</span>
          {!dicts?.tax ? (
            dictNote('tax')
          ) : dicts.tax.categories.length === 0 ? (
            <div className="sect-note">暂无可选分类</div>
          ) : (
            <SingleChips
              label="宗门分类"
              items={dicts.tax.categories}
              value={edits.category}
              onChange={(category) => edit({ category })}
            />
          )}
        </div>
        <div className="sect-field">
          <span>标签</span>
          {!dicts?.tax ? (
            dictNote('tax')
          ) : dicts.tax.tags.length === 0 ? (
            <div className="sect-note">暂无可选标签</div>
          ) : (
            <LimitedChips
              label="宗门标签"
              what="标签"
              items={dicts.tax.tags}
              value={edits.tags}
              max={LIMITS.tags}
              onChange={(tags) => edit({ tags })}
              onRefused={(t) => toast(t, 'error')}
            />
          )}
        </div>
        <div className="sect-field">
          <span>支持游戏</span>
          {!dicts?.games ? (
            dictNote('games')
          ) : dicts.games.length === 0 ? (
            <div className="sect-note">暂无可选游戏</div>
          ) : (
            <LimitedChips
              label="支持游戏"
              what="游戏"
              items={gameItems(dicts.games)}
              value={edits.games}
              max={LIMITS.games}
              onChange={(games) => edit({ games })}
              onRefused={(t) => toast(t, 'error')}
            />
          )}
        </div>
        <div className="sect-field">
          <span>轮播图（最多 {LIMITS.banners} 张）</span>
          <p className="sect-note">选择新图后会整体替换原轮播图；清空后保存即移除全部（单张压缩后 ≤200KB）。</p>
          <div
            className="sect-banners"
            data-testid="manage-banners"
            data-replaced={edits.banners === null ? 'no' : 'yes'}
          >
            {shownBanners.length === 0 ? (
              <span className="sect-note">未设置轮播图</span>
            ) : (
              shownBanners.map((b, i) => (
                <SectPicture key={i} url={b} alt={`轮播图 ${i + 1}`} className="sect-manage-banner" />
              ))
            )}
          </div>
          <div className="sect-field-row">
            <label className="ui-btn ui-btn-ghost sect-upload">
              选择轮播图
              <input
                type="file"
                accept="image/*"
                multiple
                aria-label="选择轮播图"
                hidden
                onChange={(e) => void pickBanners(e.target.files)}
              />
            </label>
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => edit({ banners: [] })}>
              清空轮播图
            </button>
          </div>
        </div>
        {imageError ? (
          <div className="sect-error" role="alert">
            {imageError}
          </div>
        ) : null}
        <div className="sect-field-row">
          <small className="sect-note">分类与标签留空 = 不设置</small>
          <button type="button" className="ui-btn ui-btn-primary" disabled={saving} onClick={save}>
            {saving ? '保存中…' : '保存资料'}
          </button>
        </div>
      </section>

      <section className="sect-manage-part danger" aria-label="注销宗门">
        <h4>注销宗门</h4>
        <p className="sect-note warn">注销后全体成员会被移出并获得 7 天冷却，宗门不可恢复。</p>
        <button
          type="button"
          className="ui-btn ui-btn-danger"
          disabled={dissolving}
          onClick={() => setConfirm({ kind: 'dissolve' })}
        >
          注销宗门
        </button>
      </section>

      <ConfirmDialog
        open={confirm?.kind === 'kick'}
        title="移出成员"
        description={
          confirm?.kind === 'kick' ? `确定将「${memberName(confirm.member)}」移出宗门？对方 7 天内不可重新申请。` : ''
        }
        confirmText="确定移出"
        tone="danger"
        busy={acting !== null}
        onConfirm={() => confirm?.kind === 'kick' && kick(confirm.member)}
        onCancel={() => setConfirm(null)}
      />
      <ConfirmDialog
        open={confirm?.kind === 'dissolve'}
        title="注销宗门"
        description="注销后全体成员会被移出并获得 7 天冷却，且不可恢复。确定注销？"
        confirmText="确定注销"
        tone="danger"
        busy={dissolving}
        onConfirm={dissolve}
        onCancel={() => setConfirm(null)}
      />
    </SectDialog>
  );
}
