// The 宗门 section: the market (kept mounted with its filters), the sect ranking and the page of
// one sect; coming back from a sect reloads my status and the list.

import { useCallback, useEffect, useState } from 'react';
import { openPrivateChat } from '../../shared/list';
import { useAppStore } from '../../shared/store';
import { myStatus } from './api';
import { useLatest, useToast } from './hooks';
import { MarketView, type StatusState } from './MarketView';
import { errorMessage, sectId } from './model';
import { RankingView } from './RankingView';
import { SectPage } from './SectPage';
import './sect.css';

export default function SectMarketPage() {
  const toast = useToast();
  const store = useAppStore();
  const [view, setView] = useState<'market' | 'ranking'>('market');
  const [open, setOpen] = useState<number | null>(null);
  const [reloadKey, setReloadKey] = useState(0);
  const [status, setStatus] = useState<StatusState>({ state: 'loading' });
  const seq = useLatest();

  const loadStatus = useCallback(() => {
    const latest = seq();
    setStatus({ state: 'loading' });
    myStatus()
      .then((data) => latest() && setStatus({ state: 'ready', data: data ?? {} }))
      .catch((e: unknown) => {
        if (!latest()) return;
        const error = errorMessage(e, '加载宗门状态失败');
        setStatus({ state: 'failed', error });
        toast(error, 'error');
      });
  }, [seq, toast]);

  useEffect(loadStatus, [loadStatus, reloadKey]);

  const openSect = (id: number) => {
    if (sectId(id) !== null) setOpen(id);
  };
  const back = () => {
    setOpen(null);
    setReloadKey((k) => k + 1);
  };
  const mySect = status.state === 'ready' ? (status.data.sect?.id ?? null) : null;

  return (
    <div className="sect-page-root" data-testid="sect-area">
      <div hidden={open !== null || view !== 'market'}>
        <MarketView
          toast={toast}
          reloadKey={reloadKey}
          status={status}
          reloadStatus={loadStatus}
          onOpenSect={openSect}
          onRanking={() => setView('ranking')}
        />
      </div>
      {view === 'ranking' ? (
        <div hidden={open !== null}>
          <RankingView toast={toast} mySectId={mySect} onBack={() => setView('market')} onOpenSect={openSect} />
        </div>
      ) : null}
      {open !== null ? (
        <SectPage
          key={open}
          sectId={open}
          onBack={back}
          toast={toast}
          onOpenChat={(peer) => openPrivateChat(peer, store)}
        />
      ) : null}
    </div>
  );
}
