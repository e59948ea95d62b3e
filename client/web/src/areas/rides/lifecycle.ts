// The quick-order life cycle the wizard's direct mode runs on: stages idle → wizard → candidates →
// paid, a clamped form, candidates with a capped selection, random pick, payment with an
// identifier kept across failed retries, close, resume and reset. Every operation takes a
// generation when it starts; a reset (or `dispose`) in between drops its result.
//
//   const life = createQuickLifecycle();
//   life.getState().setForm({ game: '英雄联盟', quantity_hours: 2 });
//   await life.getState().publish();

import { createStore, type StoreApi } from 'zustand/vanilla';
import { pageStore } from '../../shared/boot';
import { makeRequestId } from '../market';
import * as quickApi from './quick';
import {
  defaultQuickForm,
  quickErrorText,
  type QuickBatch,
  type QuickForm,
  type QuickMode,
  type QuickOrderCandidate,
  type QuickOrderRequest,
} from './quick';

export type QuickStage = 'idle' | 'wizard' | 'candidates' | 'paid';

export interface QuickLifecycle {
  stage: QuickStage;
  mode: QuickMode | '';
  form: QuickForm;
  request: QuickOrderRequest | null;
  candidates: QuickOrderCandidate[];
  selected: number[];
  batch: QuickBatch | null;
  error: string;
  publishing: boolean;
  submitting: boolean;
  randomPicking: boolean;
  candidatesLoading: boolean;
  payId: string;

  chooseMode(mode: QuickMode): void;
  setForm(fields: Partial<QuickForm>): void;
  publish(): Promise<boolean>;
  refreshCandidates(): Promise<void>;
  toggle(profileId: number): void;
  randomPick(): Promise<boolean>;
  pay(): Promise<boolean>;
  close(): Promise<boolean>;
  resume(): Promise<QuickOrderRequest | null>;
  reset(): void;
  clearError(): void;
  dispose(): void;
}

/** A whole number from a form value, or null when it is not a usable number. */
function whole(v: unknown): number | null {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? Math.round(n) : null;
}
export function clampForm(old: QuickForm, fields: Partial<QuickForm>): QuickForm {
  const next = { ...old, ...fields };
  if ('quantity_hours' in fields) {
    const h = whole(fields.quantity_hours);
    next.quantity_hours = h === null ? old.quantity_hours : Math.min(24, Math.max(1, h));
  }
  if ('required_companions' in fields) {
    const c = whole(fields.required_companions);
    next.required_companions = c === null ? old.required_companions : Math.max(1, c);
  }
  return next;
}

const blank = () => ({ request: null, candidates: [], selected: [], batch: null, payId: '' });

export function createQuickLifecycle(): StoreApi<QuickLifecycle> {
  let generation = 0;
  return createStore<QuickLifecycle>()((set, get) => {
    const start = () => generation;
    const live = (g: number) => g === generation;

    async function load(g: number, request: QuickOrderRequest, mode: QuickMode | '') {
      set({ candidatesLoading: true });
      try {
        const { items } = mode === 'grab' ? await quickApi.claims(request.id) : await quickApi.candidatesOf(request.id);
        if (!live(g)) return;
        const ids = new Set(items.map((c) => c.partner_profile_id));
        const selected = get().selected.filter((id) => ids.has(id));
        set({
          candidates: items,
          selected,
          error: '',
          ...(selected.length !== get().selected.length ? { payId: '' } : {}),
        });
      } catch (e) {
        if (live(g)) set({ error: quickErrorText(e) });
      } finally {
        if (live(g)) set({ candidatesLoading: false });
      }
    }

    return {
      stage: 'idle',
      mode: '',
      form: defaultQuickForm(),
      ...blank(),
      error: '',
      publishing: false,
      submitting: false,
      randomPicking: false,
      candidatesLoading: false,

      chooseMode: (mode) => set((s) => ({ mode, stage: s.stage === 'idle' ? 'wizard' : s.stage })),
      setForm: (fields) =>
        set((s) => ({ form: clampForm(s.form, fields), stage: s.stage === 'idle' ? 'wizard' : s.stage })),
      clearError: () => set({ error: '' }),

      async publish() {
        const { mode, form } = get();
        if (mode !== 'grab' && mode !== 'match') {
          set({ error: '请先选择下单方式' });
          return false;
        }
        if (!form.game.trim()) {
          set({ error: '请选择游戏' });
          return false;
        }
        const g = start();
        set({ publishing: true, error: '' });
        try {
          const request = await quickApi.publish({ ...form, game: form.game.trim() }, mode);
          if (!live(g)) return false;
          set({ ...blank(), request, stage: 'candidates' });
          void load(g, request, mode);
          return true;
        } catch (e) {
          if (live(g)) set({ error: quickErrorText(e) });
          return false;
        } finally {
          if (live(g)) set({ publishing: false });
        }
      },

      async refreshCandidates() {
        const { request, mode } = get();
        if (request) await load(start(), request, mode);
      },

      toggle(id) {
        const { selected, request } = get();
        if (selected.includes(id)) set({ error: '', selected: selected.filter((x) => x !== id), payId: '' });
        else if (selected.length < (request?.required_companions ?? get().form.required_companions))
          set({ error: '', selected: [...selected, id], payId: '' });
        else set({ error: '' });
      },

      async randomPick() {
        const { request } = get();
        if (!request) {
          set({ error: '需求不存在，请重新发布' });
          return false;
        }
        const g = start();
        set({ randomPicking: true, error: '' });
        try {
          const ids = await quickApi.randomPick(request.id);
          if (!live(g)) return false;
          if (ids.length === 0) {
            set({ error: '暂时没有可抽取的抢单陪玩，请稍后刷新' });
            return false;
          }
          set({ selected: ids, payId: '' });
          return true;
        } catch (e) {
          if (live(g)) set({ error: quickErrorText(e) });
          return false;
        } finally {
          if (live(g)) set({ randomPicking: false });
        }
      },

      async pay() {
        const { selected, request, form } = get();
        const need = request?.required_companions ?? form.required_companions;
        if (selected.length !== need) {
          set({ error: `请选择 ${need} 位陪玩（当前已选 ${selected.length} 位）` });
          return false;
        }
        if (!request) {
          set({ error: '需求不存在，请重新发布' });
          return false;
        }
        const g = start();
        const payId = get().payId || makeRequestId();
        set({ payId, submitting: true, error: '' });
        try {
          const batch = await quickApi.pay({
            game: form.game.trim(),
            quantity_hours: form.quantity_hours,
            partner_ids: selected,
            remark: form.remark,
            required_gender: form.required_gender,
            request_id: payId,
            quick_request_id: request.id,
          });
          if (!live(g)) return false;
          set({ payId: '', batch, selected: [], stage: 'paid' });
          if (batch.stone_balance !== null)
            pageStore()?.getState().actions.auth.updateUser({ stone_balance: batch.stone_balance });
          return true;
        } catch (e) {
          if (live(g)) set({ error: quickErrorText(e) });
          return false;
        } finally {
          if (live(g)) set({ submitting: false });
        }
      },

      async close() {
        const { request } = get();
        const g = start();
        try {
          if (request) await quickApi.close(request.id);
          if (!live(g)) return false;
          set({ ...blank(), stage: 'wizard' });
          return true;
        } catch (e) {
          if (live(g)) set({ error: quickErrorText(e) });
          return false;
        }
      },

      async resume() {
        const g = start();
        let request: QuickOrderRequest | null;
        try {
          request = await quickApi.mine();
        } catch (e) {
          if (live(g)) set({ error: quickErrorText(e) });
          return null;
        }
        if (!live(g) || !request || request.status !== 'open') return null;
        set({
          ...blank(),
          mode: request.mode,
          form: clampForm(get().form, {
            game: request.game,
            partner_types: request.partner_types,
            quantity_hours: request.quantity_hours,
            required_companions: request.required_companions,
            remark: request.remark,
            required_gender: request.required_gender,
            voice_room_platform: request.voice_room_platform,
            voice_room_url: request.voice_room_url,
          }),
          request,
          stage: 'candidates',
        });
        void load(g, request, request.mode);
        return request;
      },

      reset() {
        generation++;
        set({
          stage: 'idle',
          mode: '',
          form: defaultQuickForm(),
          ...blank(),
          error: '',
          publishing: false,
          submitting: false,
          randomPicking: false,
          candidatesLoading: false,
        });
      },
      dispose() {
        generation++;
      },
    };
  });
}
