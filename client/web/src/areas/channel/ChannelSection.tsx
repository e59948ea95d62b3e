// The voice-channel section: the club rail beside the channel hall (neither a sect nor a channel
// current), the channel page, or the management page of one channel. On mount it loads the hall,
// again whenever the view returns to it; unmounting voids pending hall loads and resets the section.

import { useCallback, useEffect, useState } from 'react';
import type { NoParams, PageProps } from '../../platform';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import * as api from './api';
import { ChannelView, visit, type ManageTarget } from './ChannelView';
import { errorText } from './Dialog';
import { ClubRail, CreateJoinDialog, HallView } from './Hall';
import { ManagePage } from './Manage';
import './channel.css';

export type HallResult = 'ok' | 'stale' | { error: string };

export default function ChannelSection(_props: PageProps<NoParams>) {
  const loggedIn = useApp((s) => s.auth.isLoggedIn);
  const sectId = useApp((s) => s.channel.currentSectId);
  const channelId = useApp((s) => s.channel.currentChannelId);
  const a = useApp((s) => s.actions.channel);
  const toast = useApp((s) => s.actions.ui.showToast);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [q, setQ] = useState('');
  const [dialog, setDialog] = useState<{ create: boolean } | null>(null);
  const [manage, setManage] = useState<ManageTarget | null>(null);
  const halls = useLatest<Awaited<ReturnType<typeof api.hall>>>();
  const inHall = sectId === null && channelId === null;

  const loadHall = useCallback(
    async (text: string): Promise<HallResult> => {
      setLoading(true);
      let result: HallResult = 'stale';
      await halls.run(
        () => api.hall(text),
        (r) => {
          a.setHall({ clubs: r.clubs as never, banners: r.banners as never });
          a.setAgentName(r.agentName);
          setError('');
          setLoading(false);
          result = 'ok';
        },
        (e) => {
          const failure = errorText(e, '加载频道大厅失败');
          setError(failure);
          setLoading(false);
          result = { error: failure };
        },
      );
      return result;
    },
    [a, halls],
  );

  useEffect(() => {
    if (inHall && loggedIn) void loadHall(q);
  }, [inHall, loggedIn]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(
    () => () => {
      halls.cancel();
      visit.end();
      a.resetChannel();
    },
    [a, halls],
  );

  if (!loggedIn) return <div className="chn-empty">请先登录后使用语音频道</div>;

  const reloadSect = () => {
    if (sectId !== null) void visit.loadSect(sectId);
  };

  return (
    <div className="chn-section" data-testid="channel-section">
      <ClubRail onCreate={() => setDialog({ create: false })} />
      {manage ? (
        <ManagePage
          channelId={manage.id}
          channelName={manage.name}
          permissions={manage.permissions}
          onBack={() => setManage(null)}
          deletion={{
            started: () => {
              if (manage.id === channelId) visit.setDeleting(true);
            },
            aborted: () => visit.setDeleting(false),
            done: () => {
              const wasCurrent = manage.id === channelId;
              setManage(null);
              if (wasCurrent) a.setCurrentChannel(null);
              reloadSect();
              toast({ message: `频道「${manage.name}」已删除`, type: 'success' });
            },
          }}
        />
      ) : inHall ? (
        <HallView
          loading={loading}
          error={error}
          onSearch={(text) => {
            setQ(text);
            void loadHall(text);
          }}
          onRetry={() => void loadHall(q)}
          onCreate={() => setDialog({ create: false })}
        />
      ) : (
        <ChannelView onManage={setManage} onCreate={() => setDialog({ create: true })} />
      )}
      {dialog && (
        <CreateJoinDialog startAtCreate={dialog.create} onClose={() => setDialog(null)} onCreated={reloadSect} />
      )}
    </div>
  );
}
