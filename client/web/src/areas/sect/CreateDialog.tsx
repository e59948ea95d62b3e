// The create dialog: name, slogan, declaration, badge and cover, category, tags and games; only
// the filled-in fields are sent, and the new sect opens on success.

import { useEffect, useState } from 'react';
import { createSect, type CreateRequest } from './api';
import { loadDictionaries, type Dictionaries } from './dictionaries';
import { useAlive, type Toast } from './hooks';
import { compressFor } from './images';
import { approxKb, codePoints, errorMessage, LIMITS } from './model';
import { DialogActions, gameItems, LimitedChips, SectDialog, SingleChips } from './widgets';

/** The first refusal of the form, or null. */
export function createFormError(f: { name: string; slogan: string; description: string }): string | null {
  const n = codePoints(f.name.trim());
  if (n < LIMITS.nameMin || n > LIMITS.nameMax) return '宗门名称需 2~12 字';
  if (codePoints(f.slogan.trim()) > LIMITS.slogan) return '口号最多 20 字';
  if (codePoints(f.description.trim()) > LIMITS.declaration) return '宗门宣言最多 100 字';
  return null;
}

export function createBody(f: {
  name: string;
  slogan: string;
  description: string;
  badge: string;
  cover: string;
  category: string;
  tags: string[];
  games: string[];
}): CreateRequest {
  const body: CreateRequest = { name: f.name.trim() };
  if (f.slogan.trim()) body.slogan = f.slogan.trim();
  if (f.description.trim()) body.description = f.description.trim();
  if (f.badge) body.badge_base64 = f.badge;
  if (f.cover) body.cover_base64 = f.cover;
  if (f.category) body.category = f.category;
  if (f.tags.length) body.tags = f.tags;
  if (f.games.length) body.game_keys = f.games;
  return body;
}

export function CreateDialog({
  toast,
  onClose,
  onCreated,
}: {
  toast: Toast;
  onClose: () => void;
  onCreated: (id: number) => void;
}) {
  const alive = useAlive();
  const [name, setName] = useState('');
  const [slogan, setSlogan] = useState('');
  const [description, setDescription] = useState('');
  const [badge, setBadge] = useState('');
  const [cover, setCover] = useState('');
  const [category, setCategory] = useState('');
  const [tags, setTags] = useState<string[]>([]);
  const [games, setGames] = useState<string[]>([]);
  const [dicts, setDicts] = useState<Dictionaries | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void loadDictionaries('', '').then((d) => alive() && setDicts(d));
  }, [alive]);

  const pick = (use: 'badge' | 'cover', file: File | undefined) => {
    if (!file) return;
    const what = use === 'badge' ? '徽章' : '封面';
    compressFor(file, use)
      .then((url) => alive() && (use === 'badge' ? setBadge(url) : setCover(url)))
      .catch((e: unknown) => alive() && setError(errorMessage(e, `${what}处理失败，请换一张图片`)));
  };

  const submit = () => {
    if (busy) return;
    const refusal = createFormError({ name, slogan, description });
    if (refusal) return setError(refusal);
    setError(null);
    setBusy(true);
    createSect(createBody({ name, slogan, description, badge, cover, category, tags, games }))
      .then((r) => {
        if (!alive()) return;
        toast('宗门创建成功，已自动成为宗主', 'success');
        onCreated(Number(r?.id));
      })
      .catch((e: unknown) => alive() && setError(errorMessage(e, '创建宗门失败')))
      .finally(() => alive() && setBusy(false));
  };

  const dictBody = (kind: 'categories' | 'tags' | 'games') => {
    if (!dicts) return <div className="sect-note">字典加载中…</div>;
    if (kind === 'games') {
      if (dicts.gamesError !== null)
        return <div className="sect-note warn">游戏清单加载失败，暂时无法选择，可稍后在「宗门管理」里补充</div>;
      const list = gameItems(dicts.games ?? []);
      return list.length === 0 ? (
        <div className="sect-note">暂无可选游戏</div>
      ) : (
        <LimitedChips
          label="支持游戏"
          what="游戏"
          items={list}
          value={games}
          max={LIMITS.games}
          onChange={setGames}
          onRefused={setError}
        />
      );
    }
    if (dicts.taxError !== null)
      return <div className="sect-note warn">分类/标签字典加载失败，暂时无法选择，可稍后在「宗门管理」里补充</div>;
    if (kind === 'categories') {
      const list = dicts.tax?.categories ?? [];
      return list.length === 0 ? (
        <div className="sect-note">暂无可选分类</div>
      ) : (
        <SingleChips label="宗门分类" items={list} value={category} onChange={setCategory} />
      );
    }
    const list = dicts.tax?.tags ?? [];
    return list.length === 0 ? (
      <div className="sect-note">暂无可选标签</div>
    ) : (
      <LimitedChips
        label="宗门标签"
        what="标签"
        items={list}
        value={tags}
        max={LIMITS.tags}
        onChange={setTags}
        onRefused={setError}
      />
    );
  };

  return (
    <SectDialog title="创建宗门" onClose={onClose} testId="sect-create" wide>
      <p className="sect-note">创建宗门需达到化神及以上等级；创建后你即为宗主。</p>
      <label className="sect-field">
        <span>宗门名称</span>
        <input value={name} onChange={(e) => setName(e.target.value)} placeholder="2~12 字" />
      </label>
      <label className="sect-field">
        <span>口号</span>
        <input value={slogan} onChange={(e) => setSlogan(e.target.value)} placeholder="最多 20 字" />
      </label>
      <label className="sect-field">
        <span>宗门宣言</span>
        <textarea
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder="最多 100 字"
          rows={3}
        />
      </label>
      <div className="sect-field-row">
        <label className="sect-field">
          <span>徽章</span>
          <input type="file" accept="image/*" aria-label="徽章" onChange={(e) => pick('badge', e.target.files?.[0])} />
          {badge ? <small data-testid="badge-size">{approxKb(badge)}</small> : null}
        </label>
        <label className="sect-field">
          <span>封面（建议 177:128）</span>
          <input type="file" accept="image/*" aria-label="封面" onChange={(e) => pick('cover', e.target.files?.[0])} />
          {cover ? <small data-testid="cover-size">{approxKb(cover)}</small> : null}
        </label>
      </div>
      <div className="sect-field">
        <span>分类</span>
        {dictBody('categories')}
      </div>
      <div className="sect-field">
        <span>标签</span>
        {dictBody('tags')}
      </div>
      <div className="sect-field">
        <span>支持游戏</span>
        {dictBody('games')}
      </div>
      <DialogActions
        error={error}
        busy={busy}
        confirmText="创建宗门"
        busyText="提交中…"
        onConfirm={submit}
        onCancel={onClose}
      />
    </SectDialog>
  );
}
