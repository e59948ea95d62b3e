// The DOM events between the areas of a page, by name with their detail type, and typed helpers
// to send and receive them on the page's window. An area adds its own events by merging into
// `PageEventMap` from its folder:
//
//   declare module '../../shared/events' { interface PageEventMap { 'sample-ping': { count: number } } }
//   emit('velq-open-order-center', { orderId: 42 });
//   emit('deposit-recharge-requested');
//   const off = on('deposit-required', (d) => show(d.message));
//   usePageEvent('velq-voice-toggle', (d) => setVoice(d.enabled));

import { useEffect, useRef } from 'react';
import type { ModelKind } from '../models/localModels';
import type { VerificationHooks } from '../session';

/** A partner profile record as the pages pass it around (the partner area reads the rest). */
export interface PartnerProfileRef {
  id: number;
  user_id?: number;
  [key: string]: unknown;
}

/** One in-game comment of the commentary, passed on to the AI partner page. */
export interface AgentReply {
  agent_id?: string | null;
  text?: string;
  [key: string]: unknown;
}

export interface PageEventMap {
  /** The API origin answered 401: the shell ends the session. */
  'velq-auth-expired': void;
  /** A gated call was refused for want of real-name verification. */
  'identity-verification-required': VerificationHooks;
  /** A partner-center call was refused until the deposit is paid. */
  'deposit-required': { message?: string; service_type?: string };
  'deposit-recharge-requested': void;
  'sect-open-partner': PartnerProfileRef;
  'sect-open-channel': void;
  /** A positive order id opens the order center on that order. */
  'velq-open-order-center': { orderId: number };
  'velq-model-download-request': { kind: ModelKind; reason?: string };
  /** Sent by the shell to the AI partner page when the partner is switched. */
  'velq-voice-toggle': { enabled: boolean };
  /** Sent by the shell after each in-game comment. */
  'game-agent-reply': AgentReply;
  /** The support unread total for the title bar (a number), or a request to count again (none). */
  'velq-support-unread-changed': number | undefined;
}

export type PageEventName = keyof PageEventMap;
export type PageEventDetail<K extends PageEventName> = PageEventMap[K];
type DetailArgs<K extends PageEventName> = [PageEventMap[K]] extends [void] ? [] : [detail: PageEventMap[K]];

/** Dispatches the event on the window (nothing outside a window). */
export function emit<K extends PageEventName>(name: K, ...detail: DetailArgs<K>): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail.length === 0 ? new Event(name) : new CustomEvent(name, { detail: detail[0] }));
}

function detailOf<K extends PageEventName>(e: Event): PageEventMap[K] {
  return (e instanceof CustomEvent ? e.detail : undefined) as PageEventMap[K];
}

/** Calls back with the detail of every such event; returns the unsubscribe. */
export function on<K extends PageEventName>(
  name: K,
  handler: (detail: PageEventMap[K]) => void,
  target: EventTarget = window,
): () => void {
  const listener = (e: Event) => handler(detailOf<K>(e));
  target.addEventListener(name, listener);
  return () => target.removeEventListener(name, listener);
}

/** Subscribes a whole table of handlers at once; returns one unsubscribe. */
export function onEach(
  handlers: { [K in PageEventName]?: (detail: PageEventMap[K]) => void },
  target: EventTarget = window,
): () => void {
  const offs = (Object.keys(handlers) as PageEventName[]).map((name) =>
    on(name, (d) => (handlers[name] as (x: unknown) => void)(d), target),
  );
  return () => offs.forEach((off) => off());
}

/** `on` bound to a component's life; the latest handler is called without re-subscribing. */
export function usePageEvent<K extends PageEventName>(name: K, handler: (detail: PageEventMap[K]) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => on(name, (d) => latest.current(d)), [name]);
}
