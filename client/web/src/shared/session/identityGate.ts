// The identity gate: a call the server refuses for want of real-name verification raises
// "identity-verification-required" (one pending verification shared by every waiting call) and
// is repeated once after the verification resolves; a rejection fails the call with its reason.
//
//   const order = await identityGate(() => createOrder(form));
//   // the dialog: e.detail.resolve() after success, e.detail.reject(new Error(IDENTITY_CANCELLED))

import { HttpError } from '../http';

export const IDENTITY_EVENT = 'identity-verification-required';
export const IDENTITY_CODE = 'IDENTITY_VERIFICATION_REQUIRED';
export const IDENTITY_CANCELLED = '已取消实名认证';

export interface VerificationHooks {
  resolve: () => void;
  reject: (reason?: unknown) => void;
}

let pending: Promise<void> | null = null;

function requestVerification(win: Window): Promise<void> {
  if (pending) return pending;
  let hooks!: VerificationHooks;
  const p = new Promise<void>((resolve, reject) => {
    hooks = { resolve, reject };
  });
  pending = p;
  const forget = () => {
    if (pending === p) pending = null;
  };
  p.then(forget, forget);
  win.dispatchEvent(new CustomEvent<VerificationHooks>(IDENTITY_EVENT, { detail: hooks }));
  return p;
}

export function isIdentityRequired(e: unknown): boolean {
  return e instanceof HttpError && e.status === 403 && e.code === IDENTITY_CODE;
}

export async function identityGate<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (e) {
    if (!isIdentityRequired(e) || typeof window === 'undefined') throw e;
    await requestVerification(window);
    return call();
  }
}
