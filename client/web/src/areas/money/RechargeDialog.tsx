// The stone recharge: packages or a whole-yuan amount, the payment method, the payment code and its
// polling. A payment lives only while the dialog is open; paid means the status call said so.

import { useEffect, useRef, useState } from 'react';
import { requestLogin } from '../../generated/commands';
import { formatYuanFromCents } from '../../shared/format';
import { useLoad } from '../../shared/load';
import { useApp } from '../../shared/store';
import { currencyBalance } from './api';
import type { ShowToast } from './ExchangeDialog';
import { messageOf, Modal } from './Modal';
import { PaymentQr } from './PaymentQr';
import {
  CUSTOM_MAX_YUAN,
  CUSTOM_MIN_YUAN,
  customYuan,
  PAY_METHODS,
  purchase,
  purchaseStatus,
  rechargePackages,
  stonePackages,
  type PaymentOrder,
  type PayMethod,
  type RechargePackage,
} from './recharge';
import './money.css';

export interface RechargeDialogProps {
  open: boolean;
  onClose: () => void;
  onToast: ShowToast;
  onBalanceUpdated?: () => Promise<void> | void;
}

type Choice = { kind: 'package'; id: number } | { kind: 'custom' } | null;

export function RechargeDialog({ open, onClose, onToast, onBalanceUpdated }: RechargeDialogProps) {
  const loggedIn = useApp((s) => s.auth.isLoggedIn);
  const [choice, setChoice] = useState<Choice>(null);
  const [custom, setCustom] = useState('');
  const [method, setMethod] = useState<PayMethod>('native');
  const [ordering, setOrdering] = useState(false);
  const [order, setOrder] = useState<PaymentOrder | null>(null);
  // The dialog's opening: a purchase or payment answered after it closed is dropped.
  const session = useRef(0);

  useEffect(() => {
    session.current++;
    setChoice(null);
    setCustom('');
    setMethod('native');
    setOrder(null);
    setOrdering(false);
  }, [open, loggedIn]);

  // Each opening starts from no balance and no packages; a balance that cannot be read shows none.
  const balanceLoad = useLoad(
    () =>
      open && loggedIn
        ? currencyBalance().then(
            (b) => (typeof b?.stone_balance === 'number' ? b.stone_balance : null),
            () => null,
          )
        : null,
    [open, loggedIn],
    null,
    { fresh: true },
  );
  const balance = balanceLoad.data;
  const packageLoad = useLoad(
    () => (open && loggedIn ? rechargePackages().then(stonePackages) : null),
    [open, loggedIn],
    [] as RechargePackage[],
    { fresh: true },
  );
  const { data: packages, loading: loadingPackages } = packageLoad;
  const packagesError = packageLoad.failed ? messageOf(packageLoad.error, '加载套餐失败') : null;

  const chosenPackage = choice?.kind === 'package' ? (packages.find((p) => p.id === choice.id) ?? null) : null;
  const yuan = customYuan(custom);
  let label = '请选择档位';
  let valid = false;
  if (choice?.kind === 'custom') {
    valid = yuan !== null;
    label = yuan !== null ? `立即支付 ¥${yuan}` : `请输入 ${CUSTOM_MIN_YUAN}-${CUSTOM_MAX_YUAN} 的整数`;
  } else if (chosenPackage) {
    valid = true;
    label = `立即支付 ¥${formatYuanFromCents(chosenPackage.price)}`;
  }

  const submit = async () => {
    if (ordering) return;
    if (choice?.kind === 'custom' && yuan === null)
      return onToast(`请输入 ${CUSTOM_MIN_YUAN}-${CUSTOM_MAX_YUAN} 的整数金额`, 'error');
    if (!choice || (choice.kind === 'package' && !chosenPackage)) return onToast('请选择档位', 'error');
    const id = session.current;
    setOrdering(true);
    try {
      const o = await purchase(choice.kind === 'custom' ? { custom_yuan: yuan! } : { package_id: choice.id }, method);
      if (id === session.current) setOrder(o);
    } catch (e) {
      if (id === session.current) onToast(messageOf(e, '下单失败'), 'error');
    } finally {
      if (id === session.current) setOrdering(false);
    }
  };

  const paid = async () => {
    const id = session.current;
    const stones = typeof order?.stones === 'number' ? order.stones : 0;
    try {
      await onBalanceUpdated?.();
    } catch {
      // the balance is read again below
    }
    await balanceLoad.reload();
    if (id !== session.current) return;
    onToast(`已到账 ${stones} 灵石`, 'success');
    onClose();
  };

  const goLogin = () => {
    requestLogin().catch(() => {});
    onClose();
  };

  return (
    <Modal open={open} title="灵石购买" onClose={onClose} testId="recharge" closeGlyph="✕" wide>
      {!loggedIn ? (
        <div className="money-empty">
          <p aria-hidden="true">🔒</p>
          <p>登录后即可充值</p>
          <button type="button" className="money-btn primary" onClick={goLogin}>
            去登录
          </button>
        </div>
      ) : (
        <>
          <div className="money-band" data-testid="recharge-balance">
            <span>当前剩余灵石：</span>
            <b>{balance === null ? '--' : Math.trunc(balance)}</b>
            <img src="/peiwan/stone-gem.png" alt="" width={18} height={18} />
          </div>
          {loadingPackages ? (
            <p className="money-muted">加载套餐中...</p>
          ) : packagesError ? (
            <p className="money-error" role="alert">
              {packagesError}
            </p>
          ) : packages.length === 0 ? (
            <p className="money-muted">暂无可用套餐，请更新服务端</p>
          ) : (
            <div className="money-packages">
              {packages.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  data-testid="recharge-package"
                  aria-pressed={choice?.kind === 'package' && choice.id === p.id}
                  className={`money-package${choice?.kind === 'package' && choice.id === p.id ? ' active' : ''}`}
                  disabled={order !== null}
                  onClick={() => setChoice({ kind: 'package', id: p.id })}
                >
                  <img src="/peiwan/stone-gem.png" alt="" width={20} height={20} />
                  <span>{p.name}</span>
                  <b>¥{formatYuanFromCents(p.price)}</b>
                </button>
              ))}
            </div>
          )}
          <label className="money-field">
            <span>自定义充值金额</span>
            <input
              inputMode="numeric"
              aria-label="自定义充值金额"
              placeholder={`${CUSTOM_MIN_YUAN} - ${CUSTOM_MAX_YUAN} 的整数`}
              value={custom}
              disabled={order !== null}
              onFocus={() => setChoice({ kind: 'custom' })}
              onChange={(e) => {
                setCustom(e.target.value);
                setChoice({ kind: 'custom' });
              }}
            />
          </label>
          <p className={yuan === null && custom !== '' ? 'money-error' : 'money-muted'} data-testid="recharge-hint">
            {yuan !== null ? `到账 ${yuan * 10} 灵石` : `请输入 ${CUSTOM_MIN_YUAN}-${CUSTOM_MAX_YUAN} 的整数金额`}
          </p>
          <div className="money-row">
            <span>支付方式</span>
            <div className="money-switch">
              {PAY_METHODS.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  aria-pressed={m.id === method}
                  className={`money-chip${m.id === method ? ' active' : ''}`}
                  disabled={order !== null}
                  onClick={() => setMethod(m.id)}
                >
                  <img src={m.icon} alt="" width={16} height={16} style={{ verticalAlign: 'middle', marginRight: 4 }} />
                  {m.label}
                </button>
              ))}
            </div>
          </div>
          {order ? (
            <PaymentQr
              order={order}
              queryStatus={purchaseStatus}
              onPaid={() => void paid()}
              onToast={onToast}
              onChangeMethod={() => setOrder(null)}
            />
          ) : (
            <div className="ui-dialog-actions">
              <button
                type="button"
                className="money-btn primary"
                data-testid="recharge-submit"
                disabled={ordering || !valid}
                onClick={() => void submit()}
              >
                {ordering ? '下单中...' : label}
              </button>
            </div>
          )}
        </>
      )}
    </Modal>
  );
}
