// The voice-hall section: sign-in notice, the list, or the room of the current hall. Leaving the
// section leaves the hall.

import { useEffect } from 'react';
import type { NoParams, PageProps } from '../../platform';
import { useApp } from '../../shared/store';
import { hall } from './client';
import { HallList } from './HallList';
import { HallRoom } from './HallRoom';
import './voicehall.css';

export default function VoiceHallPage(_props: PageProps<NoParams>) {
  const loggedIn = useApp((s) => s.auth.isLoggedIn);
  const current = useApp((s) => s.voiceHall.currentHallId);

  useEffect(() => () => hall.leave(), []);

  return (
    <div className="vh-page" data-testid="voicehall-page">
      {!loggedIn ? (
        <div className="vh-empty">请先登录后使用语音厅</div>
      ) : current === null ? (
        <HallList />
      ) : (
        <HallRoom />
      )}
    </div>
  );
}
