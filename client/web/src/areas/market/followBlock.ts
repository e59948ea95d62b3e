// Follow and block state of a user, active for a signed-in visitor viewing somebody else.

import { useCallback, useEffect, useRef, useState } from 'react';
import { HttpError } from '../../shared/http';
import type { ToastType } from '../../shared/store';
import { block, blockStatus, follow, followStatus, myBlacklist, unblock, unfollow } from './api';

export interface FollowBlock {
  followed: boolean;
  blocked: boolean;
  followBusy: boolean;
  blockBusy: boolean;
  toggleFollow(): Promise<void>;
  toggleBlock(): Promise<void>;
}

const messageOf = (e: unknown) => (e instanceof Error && e.message ? e.message : '操作失败');
const is409 = (e: unknown) => e instanceof HttpError && e.status === 409;

export function useFollowBlock(
  userId: number | null,
  active: boolean,
  loggedIn: boolean,
  toast: (m: string, t?: ToastType) => void,
): FollowBlock {
  const [followed, setFollowed] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const [followBusy, setFollowBusy] = useState(false);
  const [blockBusy, setBlockBusy] = useState(false);
  const entryId = useRef<number | null>(null);
  const seq = useRef(0);
  const current = useRef(userId);
  current.current = userId;

  useEffect(() => {
    const id = ++seq.current;
    setFollowed(false);
    setBlocked(false);
    entryId.current = null;
    if (!active || !loggedIn || userId === null) return;
    Promise.all([followStatus(userId), blockStatus(userId)])
      .then(([f, b]) => {
        if (id !== seq.current) return;
        setFollowed(!!f?.following);
        setBlocked(!!b?.blocked);
      })
      .catch(() => {});
  }, [userId, active, loggedIn]);

  const toggleFollow = useCallback(async () => {
    if (!loggedIn) return toast('请先登录', 'error');
    if (userId === null || !active) return;
    const uid = userId;
    setFollowBusy(true);
    try {
      if (followed) {
        await unfollow(uid);
        if (current.current !== uid) return;
        setFollowed(false);
        toast('已取消关注', 'success');
      } else {
        try {
          await follow(uid);
        } catch (e) {
          if (!is409(e)) throw e;
        }
        if (current.current !== uid) return;
        setFollowed(true);
        toast('已关注', 'success');
      }
    } catch (e) {
      if (current.current === uid) toast(messageOf(e), 'error');
    } finally {
      setFollowBusy(false);
    }
  }, [loggedIn, userId, active, followed, toast]);

  const toggleBlock = useCallback(async () => {
    if (!loggedIn) return toast('请先登录', 'error');
    if (userId === null || !active) return;
    const uid = userId;
    setBlockBusy(true);
    try {
      if (blocked) {
        let entry = entryId.current;
        if (entry === null) {
          const list = await myBlacklist(1, 100);
          entry = (list?.items ?? []).find((e) => e.blocked_user_id === uid)?.id ?? null;
        }
        if (entry === null) throw new Error('未找到拉黑记录');
        await unblock(entry);
        if (current.current !== uid) return;
        entryId.current = null;
        setBlocked(false);
        toast('已解除拉黑', 'success');
      } else {
        try {
          const r = await block(uid);
          if (current.current === uid && typeof r?.id === 'number') entryId.current = r.id;
        } catch (e) {
          if (!is409(e)) throw e;
        }
        if (current.current !== uid) return;
        setBlocked(true);
        toast('已拉黑', 'success');
      }
    } catch (e) {
      if (current.current === uid) toast(messageOf(e), 'error');
    } finally {
      setBlockBusy(false);
    }
  }, [loggedIn, userId, active, blocked, toast]);

  return { followed, blocked, followBusy, blockBusy, toggleFollow, toggleBlock };
}
