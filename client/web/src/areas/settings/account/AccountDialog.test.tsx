// The account dialog against the fake API server (with this area's routes), in the page store.
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeApi } from '../../../../test/fake-api/server.mjs';
import { installFakeBridge } from '../../../test-util/fakeBridge';
import { button, cleanup, click, key, render } from '../../../test-util/render';
import { on } from '../../../shared/events';
import { clearSession, IDENTITY_EVENT, saveSession, withUserDefaults, type User } from '../../../shared/session';
import { createAppStore, StoreProvider, type AppStore } from '../../../shared/store';
import { AccountDialog } from './AccountDialog';

const api = vi.hoisted(() => ({ url: '' }));
vi.mock('../../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../../shared/session/origin')>();
  return { ...real, apiOrigin: () => api.url, apiUrl: (path: string) => api.url + path };
});

installFakeBridge('main');
let server: { url: string; close(): Promise<void> };
beforeAll(async () => {
  server = await createFakeApi({ port: 0, report: () => {} });
  api.url = server.url;
});
afterAll(() => server.close());

const control = async (path: string, body?: unknown) => {
  const r = await fetch(
    server.url + path,
    body === undefined
      ? {}
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
  );
  return r.json();
};
const requests = async (method: string, path: string) =>
  (
    (await control('/__fixture/requests')) as Array<{
      method: string;
      path: string;
      body: unknown;
      authorized: boolean;
    }>
  ).filter((r) => r.method === method && r.path === path);

let store: AppStore;
let onClose: ReturnType<typeof vi.fn<() => void>>;
let onSaved: ReturnType<typeof vi.fn<() => void>>;

beforeEach(async () => {
  await control('/__fixture/reset', { seed: 'demo' });
});
afterEach(async () => {
  await cleanup();
  clearSession();
  vi.useRealTimers();
});

async function openAs(phone: string) {
  const { token, user } = (await control('/__fixture/token', { phone })) as {
    token: string;
    user: Record<string, unknown>;
  };
  const u = withUserDefaults(user);
  saveSession(token, u);
  store = createAppStore({ restore: async () => null });
  store.getState().actions.auth.loginSuccess(token, u);
  onClose = vi.fn<() => void>();
  onSaved = vi.fn<() => void>();
  await render(
    <StoreProvider store={store}>
      <AccountDialog open onClose={onClose} onSaved={onSaved} />
    </StoreProvider>,
  );
  await settle();
  return { token };
}

/** Lets the fake server answer and React update. */
async function settle(until?: () => boolean) {
  for (let i = 0; i < 40; i++) {
    await act(async () => {
      await new Promise((res) => setTimeout(res, 10));
    });
    if (!until || until()) return;
  }
}

function type(el: Element | null, value: string) {
  if (!el) throw new Error('no field');
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

const field = (label: string) =>
  document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLSelectElement | null;
const dialog = (testId: string) => document.querySelector(`[data-testid="${testId}"]`) as HTMLElement | null;
const errorLine = () => dialog('account-error')?.textContent ?? '';
const toast = () => store.getState().ui.toastMessage;
const user = () => store.getState().auth.user as User;

describe('profile save', () => {
  it('fills the form from the user and the partner profile; an unchanged nickname is not sent', async () => {
    await openAs('13800000001');
    expect(field('昵称')!.value).toBe('星河');
    expect(field('年龄')!.value).toBe('24');
    expect(field('个性签名')!.value).toBe('温柔陪玩');
    expect(field('兴趣爱好')!.value).toBe('唱歌，王者荣耀');
    expect(field('性别')!.value).toBe('女');

    type(field('所在地'), ' 杭州 ');
    type(field('年龄'), '');
    type(field('生日月'), '3');
    type(field('生日日'), '7');
    type(field('兴趣爱好'), '唱歌、跳舞, 旅行');
    await click(button(document, '保存'));
    await settle(() => onClose.mock.calls.length > 0);

    const [put] = await requests('PUT', '/api/v1/user/profile');
    expect(put!.body).toEqual({ age: 0, birthday: '03-07', location: '杭州' });
    const [partner] = await requests('PUT', '/api/v1/partner/profile');
    expect(partner!.body).toEqual({ bio: '温柔陪玩', interests: ['唱歌', '跳舞', '旅行'], gender: '女' });
    expect(user().location).toBe('杭州');
    expect(JSON.parse(localStorage.getItem('auth_user')!).location).toBe('杭州');
    expect(toast()).toBe('资料已保存');
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it('a partner save failure after the basic save states both and keeps the dialog; a retry sends the nickname once', async () => {
    await control('/__fixture/fail', {
      method: 'PUT',
      path: '/api/v1/partner/profile',
      status: 500,
      body: { detail: '服务繁忙' },
      times: 1,
    });
    await openAs('13800000001');
    type(field('昵称'), '星河二号');
    await click(button(document, '保存'));
    await settle(() => errorLine() !== '');
    expect(errorLine()).toBe('陪玩资料保存失败：服务繁忙（基础资料已保存，可直接重试）');
    expect(toast()).toBe('服务繁忙');
    expect(onClose).not.toHaveBeenCalled();
    expect(user().nickname).toBe('星河二号');

    await click(button(document, '保存'));
    await settle(() => onClose.mock.calls.length > 0);
    const puts = await requests('PUT', '/api/v1/user/profile');
    expect(puts.map((p) => (p.body as Record<string, unknown>)['nickname'])).toEqual(['星河二号', undefined]);
  });

  it('validation stops the save; a failed basic save shows its lead-in', async () => {
    await openAs('13800000001');
    type(field('昵称'), '星');
    await click(button(document, '保存'));
    expect(errorLine()).toBe('昵称需为 2-12 个字符');
    type(field('昵称'), '星河');
    type(field('生日月'), '3');
    type(field('生日日'), '');
    await click(button(document, '保存'));
    expect(errorLine()).toBe('请选择完整的生日（月 / 日）');
    expect(await requests('PUT', '/api/v1/user/profile')).toEqual([]);

    type(field('生日日'), '9');
    await control('/__fixture/fail', {
      method: 'PUT',
      path: '/api/v1/user/profile',
      status: 500,
      body: { detail: 'Traceback: boom' },
    });
    await click(button(document, '保存'));
    await settle(() => errorLine() !== '');
    expect(errorLine()).toBe('基础资料保存失败：保存资料失败 (500)');
    expect(await requests('PUT', '/api/v1/partner/profile')).toEqual([]);
  });

  it('typing stops the nickname at 12 characters', async () => {
    await openAs('13800000001');
    type(field('昵称'), '😀一二三四五六七八九十一二三');
    expect(field('昵称')!.value).toBe('😀一二三四五六七八九十一');
  });

  it('without a partner profile the partner fields are disabled and no partner update is sent', async () => {
    await openAs('13800000002');
    expect(field('个性签名')!.disabled).toBe(true);
    expect((field('个性签名') as HTMLInputElement).placeholder).toBe('完成陪玩入驻后可编辑');
    expect(field('性别')!.disabled).toBe(true);
    type(field('所在地'), '北京');
    await click(button(document, '保存'));
    await settle(() => onClose.mock.calls.length > 0);
    expect(onClose).toHaveBeenCalled();
    expect(await requests('PUT', '/api/v1/partner/profile')).toEqual([]);
  });

  it.each([
    ['text/plain', 100, '请选择图片文件（JPG / PNG）'],
    ['image/png', 10 * 1024 * 1024 + 1, '头像不能超过 10MB'],
  ])('a picture of type %s and %d bytes is refused', async (mime, size, text) => {
    await openAs('13800000001');
    const file = new File(['x'], 'a.png', { type: mime });
    Object.defineProperty(file, 'size', { value: size });
    const input = field('修改头像') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    act(() => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle(() => errorLine() !== '');
    expect(errorLine()).toBe(text);
  });
});

describe('security rows', () => {
  const row = (name: string) => dialog(`security-${name}`)!;

  it('show the done values and open the real-name dialog and the face toast', async () => {
    await openAs('13800000002');
    await settle(() => !row('银行卡管理').textContent!.includes('加载中'));
    expect(row('实名认证').textContent).toContain('未认证 · 提现与接单前必须完成');
    expect(row('手机号').textContent).toContain('138****0002');
    expect(row('银行卡管理').textContent).toContain('未绑定 · 用于提现结算');
    const asked = vi.fn();
    const off = on(IDENTITY_EVENT, asked);
    await click(button(row('实名认证'), '去认证'));
    expect(asked).toHaveBeenCalledTimes(1);
    off();
    await click(button(row('人脸核身'), '去 H5 完成'));
    expect(toast()).toBe('人脸核身只能在 H5（网页版）完成：请用浏览器登录后完成人脸核验');
  });

  it('a verified partner shows the masked identity and the default card', async () => {
    await openAs('13800000001');
    await settle(() => row('银行卡管理').textContent!.includes('尾号'));
    expect(row('实名认证').textContent).toContain('张* 3101**********1234');
    expect(row('银行卡管理').textContent).toContain('招商银行 尾号 1234');
  });
});

describe('sub-dialogs', () => {
  it('password: policy first, then the change; Escape closes the sub-dialog before the account dialog', async () => {
    await openAs('13800000001');
    await click(button(document, '修改密码'));
    const sub = dialog('account-password')!;
    type(field('新密码'), 'abcdefgh');
    type(field('确认新密码'), 'abcdefgh');
    await click(button(sub, '修改密码'));
    expect(sub.textContent).toContain('新密码必须包含数字');
    type(field('新密码'), 'abcd5678');
    type(field('确认新密码'), 'abcd5678');
    await key(field('确认新密码')!, 'Enter');
    await settle(() => sub.textContent!.includes('密码已修改'));
    expect(sub.textContent).toContain('密码已修改');
    expect(field('新密码')!.value).toBe('');
    expect((await requests('POST', '/api/v1/auth/change-password'))[0]!.body).toEqual({ new_password: 'abcd5678' });

    await key(document, 'Escape');
    expect(dialog('account-password')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await key(document, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('phone: code with the session token and a 60 s countdown; the change stores the new session', async () => {
    const { token } = await openAs('13800000001');
    await click(button(dialog('security-手机号')!, '更换'));
    const sub = dialog('account-phone')!;
    type(field('新手机号'), '1390000');
    await click(button(sub, '发送验证码'));
    expect(sub.textContent).toContain('请输入有效的 11 位手机号');

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    type(field('新手机号'), '13900000009');
    await click(button(sub, '发送验证码'));
    for (let i = 0; i < 20 && !sub.textContent!.includes('60s'); i++)
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(button(sub, '60s')!.disabled).toBe(true);
    const second = () => act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    for (let i = 0; i < 59; i++) await second();
    expect(button(sub, '1s')!.disabled).toBe(true);
    await second();
    expect(button(sub, '发送验证码')!.disabled).toBe(false);
    vi.useRealTimers();
    const sms = await requests('POST', '/api/v1/sms/send');
    expect(sms).toHaveLength(1);
    expect(sms[0]).toMatchObject({ authorized: true, body: { phone: '13900000009', captcha_verify_param: '' } });

    type(field('验证码'), '123456');
    await click(button(sub, '修改手机号'));
    await settle(() => dialog('account-phone') === null);
    const newToken = localStorage.getItem('auth_token');
    expect(newToken).not.toBe(token);
    expect(store.getState().auth.token).toBe(newToken);
    expect(user().phone).toBe('13900000009');
    expect(JSON.parse(localStorage.getItem('auth_user')!).phone).toBe('13900000009');
    expect(toast()).toBe('手机号修改成功');
  });

  it('bank cards: a third card reaches the limit; unbinding asks in place', async () => {
    await openAs('13800000001');
    await settle(() => dialog('security-银行卡管理')!.textContent!.includes('尾号'));
    await click(button(dialog('security-银行卡管理')!, '更换'));
    const sub = dialog('account-banks')!;
    await settle(() => sub.querySelectorAll('[data-testid="bank-card"]').length === 2);

    type(field('开户银行'), '建设银行');
    type(field('银行卡号'), '6217 0000 0000 0001');
    expect(field('银行卡号')!.value).toBe('6217000000000001');
    await key(field('银行卡号')!, 'Enter');
    await settle(() => sub.querySelectorAll('[data-testid="bank-card"]').length === 3);
    expect(toast()).toBe('银行卡绑定成功');
    expect(sub.querySelector('[data-testid="bank-limit"]')!.textContent).toBe('已达 3 张上限，解绑后可新增');
    expect(field('开户银行')).toBeNull();
    expect(onSaved).toHaveBeenCalledTimes(1);

    const third = [...sub.querySelectorAll<HTMLElement>('[data-testid="bank-card"]')].find((c) =>
      c.textContent!.includes('建设银行'),
    )!;
    await click(button(third, '解绑'));
    expect(button(third, '确认解绑')).not.toBeNull();
    await click(button(third, '取消'));
    expect(button(third, '确认解绑')).toBeNull();
    await click(button(third, '解绑'));
    await click(button(third, '确认解绑'));
    await settle(() => sub.querySelectorAll('[data-testid="bank-card"]').length === 2);
    expect(toast()).toBe('银行卡已解绑');
    expect(field('开户银行')).not.toBeNull();

    const second = [...sub.querySelectorAll<HTMLElement>('[data-testid="bank-card"]')].find((c) =>
      c.textContent!.includes('工商银行'),
    )!;
    await click(button(second, '设为默认'));
    await settle(() => toast() === '已设为默认收款卡');
    await settle(() => dialog('security-银行卡管理')!.textContent!.includes('工商银行 尾号 5678'));
    expect(dialog('security-银行卡管理')!.textContent).toContain('工商银行 尾号 5678');
  });
});
