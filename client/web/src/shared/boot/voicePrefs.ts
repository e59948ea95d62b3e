// The voice call's network preferences in local storage; unreachable storage reads as off and
// writes do nothing.
//
//   if (isRelayOnly()) config.iceTransportPolicy = 'relay';
//   setRelayOnly(true);

export const RELAY_ONLY_KEY = 'velq_voice_relay_only';
export const P2P_NOTICE_KEY = 'velq_voice_p2p_notice_ack_v1';

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable
  }
}

export const isRelayOnly = (): boolean => read(RELAY_ONLY_KEY) === '1';
export const setRelayOnly = (on: boolean): void => write(RELAY_ONLY_KEY, on ? '1' : null);
export const isP2pNoticeAcknowledged = (): boolean => read(P2P_NOTICE_KEY) === '1';
export const acknowledgeP2pNotice = (): void => write(P2P_NOTICE_KEY, '1');
