// The deposit gate of the partner-center calls: a call the server refuses for want of a deposit
// (403, code "DEPOSIT_REQUIRED") raises "deposit-required" on the page's window with
// {service_type, message}, so the main window can offer the deposit, and still fails with the
// error, for the caller's own toast.
//
//   const order = await depositGate(() => acceptOrder(id));         // service_type "play"
//   if (isDepositRequired(e)) raiseDepositRequired({ service_type: 'play', message: text });

import { HttpError } from '../http';

export const DEPOSIT_EVENT = 'deposit-required';
export const DEPOSIT_CODE = 'DEPOSIT_REQUIRED';

export interface DepositRequired {
  service_type: string;
  message: string;
}

export function isDepositRequired(e: unknown): e is HttpError {
  return e instanceof HttpError && e.status === 403 && e.code === DEPOSIT_CODE;
}

export function raiseDepositRequired(detail: DepositRequired): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent<DepositRequired>(DEPOSIT_EVENT, { detail }));
}

export async function depositGate<T>(call: () => Promise<T>, serviceType = 'play'): Promise<T> {
  try {
    return await call();
  } catch (e) {
    if (isDepositRequired(e)) raiseDepositRequired({ service_type: serviceType, message: e.message });
    throw e;
  }
}
