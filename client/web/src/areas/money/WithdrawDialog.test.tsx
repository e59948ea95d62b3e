// The withdrawal dialog with its bank cards and records against the fake API.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import { button, cleanup, click } from '../../test-util/render';
import {
  allByTestId,
  byTestId,
  control,
  renderSignedIn,
  requests,
  settle,
  textOf,
  type,
  withFakeServer,
} from './testHarness';
import { kycNotice, WithdrawDialog } from './WithdrawDialog';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const { server } = withFakeServer(origin);
const base = () => server().url;
const ctl = (path: string, body?: unknown) => control(base(), path, body);

let toast: ReturnType<typeof vi.fn<(m: string, t?: string) => void>>;
let submitted: ReturnType<typeof vi.fn<() => void>>;
beforeEach(async () => {
  await ctl('/__fixture/reset', { seed: 'demo' });
  toast = vi.fn();
  submitted = vi.fn();
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

async function openDialog() {
  await renderSignedIn(
    base(),
    '13800000001',
    <WithdrawDialog open onClose={() => {}} availableCoins={0} showToast={toast} onWithdrawSubmitted={submitted} />,
  );
  await settle(() => allByTestId('bank-card').length > 0 && allByTestId('withdraw-record').length > 0);
}
const dlg = () => byTestId('withdraw')!;
const amount = () => dlg().querySelector('input[aria-label="提现金额"]');

describe('verification notices', () => {
  it.each([
    [{ status: 'approved', face_verified: true }, false, null],
    [
      { status: 'approved', face_verified: true },
      true,
      '当前账号尚未完成人脸核身，请先在 H5（网页版）完成人脸核验后再提现',
    ],
    [
      { status: 'approved', face_verified: false },
      false,
      '当前账号尚未完成人脸核身，请先在 H5（网页版）完成人脸核验后再提现',
    ],
    [{ status: 'pending', face_verified: false }, false, '陪玩认证审核中，通过后方可提现（实名认证已完成）'],
    [
      { status: 'rejected', face_verified: false, reject_reason: '照片模糊' },
      false,
      '提现需先完成陪玩认证（照片模糊），请先在 H5（网页版）提交认证资料',
    ],
    [
      { status: 'none', face_verified: false, reject_reason: '' },
      false,
      '提现需先完成陪玩认证，请先在 H5（网页版）提交认证资料',
    ],
  ])('%j with face flag %s', (kyc, flag, text) => {
    expect(kycNotice(kyc, flag)).toBe(text);
  });
});

describe('the withdrawal dialog', () => {
  it('loads cards (default selected), wallet and records; "全部" fills the available yuan', async () => {
    await openDialog();
    expect((dlg().querySelector('[data-card-id="1"] input') as HTMLInputElement).checked).toBe(true);
    expect(textOf('withdraw-line')).toBe(
      '可用余额 12345 金币（¥1234.5） · 待结算 600 金币 · 单笔 100 - 50000 元 · 个税按当月累计合并计税',
    );
    expect(allByTestId('withdraw-record')[0]!.textContent).toContain('已打款');
    await click(button(dlg(), '全部'));
    expect((amount() as HTMLInputElement).value).toBe('1234.5');
  });

  it("only the latest amount's preview shows, even when an older one answers after it was typed over", async () => {
    await openDialog();
    await ctl('/__fixture/delay', { path: '/api/v1/worker/withdraw/preview', ms: 800 });
    type(amount(), '100');
    expect(textOf('withdraw-preview')).toBe('税费计算中…');
    await new Promise((r) => setTimeout(r, 420)); // the 100 preview is on its way
    type(amount(), '900');
    await new Promise((r) => setTimeout(r, 900)); // it has answered by now (about 1150 ms), the other not (about 1570 ms)
    await settle();
    expect(textOf('withdraw-preview')).toBe('税费计算中…');
    await settle(() => textOf('withdraw-preview').startsWith('申请金额'));
    expect(textOf('withdraw-preview')).toBe('申请金额 9000 金币个税 100 金币预计到手 8900 金币（¥890）');
    const sent = (await requests(base(), 'POST', '/api/v1/worker/withdraw/preview')).map((r) => r.body);
    expect(sent).toEqual([{ amount: 1000 }, { amount: 9000 }]);
  });

  it('typing faster than 350 ms sends one preview; two decimals disable the submit', async () => {
    await openDialog();
    type(amount(), '1');
    type(amount(), '10');
    type(amount(), '100');
    await settle(() => textOf('withdraw-preview').startsWith('申请金额'));
    expect((await requests(base(), 'POST', '/api/v1/worker/withdraw/preview')).map((r) => r.body)).toEqual([
      { amount: 1000 },
    ]);
    // A new amount hides the old figures until its own preview answers.
    type(amount(), '200');
    expect(textOf('withdraw-preview')).toBe('税费计算中…');
    type(amount(), '100.55');
    expect(dlg().textContent).toContain('提现金额最多 1 位小数');
    expect(button(dlg(), '提交提现申请')!.disabled).toBe(true);
  });

  it('a submitted withdrawal toasts, clears, reloads records and wallet', async () => {
    await openDialog();
    await click(dlg().querySelector('[data-card-id="2"] input'));
    type(amount(), '100');
    await click(button(dlg(), '提交提现申请'));
    await settle(() => submitted.mock.calls.length > 0);
    expect((await requests(base(), 'POST', '/api/v1/worker/withdraw'))[0]!.body).toEqual({
      amount: 1000,
      bank_card_id: 2,
    });
    expect(toast).toHaveBeenCalledWith('提现申请已提交，财务审核通过后打款', 'success');
    expect((amount() as HTMLInputElement).value).toBe('');
    await settle(() => allByTestId('withdraw-record').length === 2);
    expect(allByTestId('withdraw-record')[0]!.textContent).toContain('待审核');
    await settle(() => textOf('withdraw-line').startsWith('可用余额 11345 金币'));
  });

  it.each([
    ['99.9', '最低提现金额为 100 元'],
    ['50000.1', '单次提现不能超过 50000 元'],
    ['2000', '提现金额不能超过可用余额'],
  ])('%s is refused before any request: %s', async (text, message) => {
    await openDialog();
    type(amount(), text);
    await click(button(dlg(), '提交提现申请'));
    expect(toast).toHaveBeenLastCalledWith(message, 'error');
    expect(await requests(base(), 'POST', '/api/v1/worker/withdraw')).toEqual([]);
  });

  it('FACE_VERIFICATION_REQUIRED shows the face notice', async () => {
    await openDialog();
    expect(byTestId('withdraw-notice')).toBeNull();
    await ctl('/__fixture/fail', {
      path: '/api/v1/worker/withdraw',
      status: 403,
      body: { detail: '请先完成人脸核身', code: 'FACE_VERIFICATION_REQUIRED' },
    });
    type(amount(), '100');
    await click(button(dlg(), '提交提现申请'));
    await settle(() => !!byTestId('withdraw-notice'));
    expect(textOf('withdraw-notice')).toBe('当前账号尚未完成人脸核身，请先在 H5（网页版）完成人脸核验后再提现');
    expect(toast).toHaveBeenLastCalledWith('请先完成人脸核身', 'error');
    expect(submitted).not.toHaveBeenCalled();
  });
});

describe('bank cards', () => {
  it('bind up to the limit, make a card the default, unbind with a confirmation', async () => {
    await openDialog();
    const bank = () => dlg().querySelector('input[aria-label="开户银行"]');
    const no = () => dlg().querySelector('input[aria-label="银行卡号"]') as HTMLInputElement;
    type(bank(), '建设银行');
    type(no(), '6217 00ab0011112222');
    expect(no().value).toBe('6217000011112222');
    await click(button(dlg(), '添加银行卡'));
    await settle(() => allByTestId('bank-card').length === 3);
    expect(toast).toHaveBeenCalledWith('银行卡绑定成功', 'success');
    expect(byTestId('bind-form')).toBeNull();
    expect(textOf('card-limit')).toBe('已达 3 张上限，解绑后可新增');

    const third = () => dlg().querySelector('[data-card-id="3"]') as HTMLElement;
    await click(button(third(), '设为默认'));
    await settle(() => third().textContent!.includes('默认') && !button(third(), '设为默认'));
    expect((third().querySelector('input') as HTMLInputElement).checked).toBe(true);
    expect(toast).toHaveBeenLastCalledWith('已设为默认收款卡', 'success');

    const first = () => dlg().querySelector('[data-card-id="1"]') as HTMLElement;
    await click(button(first(), '解绑'));
    await click(button(first(), '取消'));
    expect(await requests(base(), 'DELETE', '/api/v1/worker/banks/1')).toEqual([]);
    await click(button(first(), '解绑'));
    await click(button(first(), '确认解绑'));
    await settle(() => allByTestId('bank-card').length === 2);
    expect(toast).toHaveBeenLastCalledWith('银行卡已解绑', 'success');
    expect(byTestId('bind-form')).not.toBeNull();
  });

  it.each([
    ['', '6217000011112222', '请输入银行名称'],
    ['建设银行', '12345678901', '银行卡号需为 12-19 位数字'],
  ])('bank %j and number %j are refused: %s', async (b, n, message) => {
    await openDialog();
    type(dlg().querySelector('input[aria-label="开户银行"]'), b);
    type(dlg().querySelector('input[aria-label="银行卡号"]'), n);
    await click(button(dlg(), '添加银行卡'));
    expect(toast).toHaveBeenLastCalledWith(message, 'error');
    expect(await requests(base(), 'POST', '/api/v1/worker/banks')).toEqual([]);
  });
});
