// The channel area's application-wide part, mounted while signed in: the "频道邀请" dialog for a
// pending invitation, and the try-out invitation the shell's partner opening calls.

import { useEffect } from 'react';
import { provide, useShell } from '../../platform';
import { useApp } from '../../shared/store';
import * as api from './api';
import { Dialog } from './Dialog';
import './channel.css';

declare module '../../platform/services' {
  interface ServiceSlots {
    channelInvite: 'signedIn';
  }
}

export default function InviteService() {
  const shell = useShell();
  const invite = useApp((s) => s.channel.pendingInvite) as {
    channel_id: number;
    channel_name?: string;
    inviter_name?: string;
  } | null;
  const channelOn = useApp((s) => s.features.channel);
  useEffect(() => provide('channelInvite', (channelId, userId) => api.invite(channelId, userId)), []);
  if (!invite || !channelOn) return null;
  return (
    <Dialog title="频道邀请" onClose={() => shell.declineChannelInvite()} testId="channel-invite-dialog">
      <p>{`「${invite.inviter_name || '房主'}」邀请你进入频道「${invite.channel_name || '试音房'}」。`}</p>
      <p className="chn-muted">接受后会直接进入该频道，可与房主开麦交流。</p>
      <div className="chn-actions">
        <button type="button" className="ui-btn" onClick={() => shell.declineChannelInvite()}>
          拒绝
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          onClick={() => shell.acceptChannelInvite(invite as never)}
        >
          接受
        </button>
      </div>
    </Dialog>
  );
}
