// The payment code of one order: the cashier frame or its tip (alipay), the QR code (native), the
// status polling, and in mock mode a manual status query.

import QRCode from 'qrcode';
import { useEffect, useRef, useState } from 'react';
import { openUrl } from '../../generated/commands';
import { useLoad } from '../../shared/load';
import { safeExternalUrl } from '../market';
import { messageOf } from './Modal';
import { frameableCashier, isMock, PaymentPoller, type PaymentOrder, type PaymentStatus } from './recharge';
import type { ShowToast } from './ExchangeDialog';
import './money.css';

export interface PaymentQrProps {
  order: PaymentOrder;
  queryStatus: (outTradeNo: string) => Promise<PaymentStatus>;
  onPaid: (outTradeNo: string) => void;
  onToast: ShowToast;
  onChangeMethod?: () => void;
  changeMethodLabel?: string;
}

/** The QR code of `text` as an SVG data address; "" when it cannot be encoded. */
export async function qrImage(text: string): Promise<string> {
  try {
    const svg = await QRCode.toString(text, { type: 'svg', width: 220, margin: 2 });
    return `data:image/svg+xml;base64,${btoa(svg)}`;
  } catch {
    return '';
  }
}

export function PaymentQr({
  order,
  queryStatus,
  onPaid,
  onToast,
  onChangeMethod,
  changeMethodLabel = '更换支付方式',
}: PaymentQrProps) {
  const [checking, setChecking] = useState(false);
  const latest = useRef({ queryStatus, onPaid, onToast });
  latest.current = { queryStatus, onPaid, onToast };
  const poller = useRef<PaymentPoller | null>(null);
  const no = order.out_trade_no;
  const alipay = order.pay_method === 'alipay';
  const mock = isMock(order);

  useEffect(() => {
    const p = new PaymentPoller({
      query: () => latest.current.queryStatus(no),
      onPaid: () => latest.current.onPaid(no),
      onGaveUp: () => latest.current.onToast('支付未完成', 'error'),
    });
    poller.current = p;
    p.restart();
    return () => p.stop();
  }, [no]);

  // The native code's picture, blank until it is drawn.
  const image = useLoad(() => (alipay ? null : qrImage(order.pay_params)), [alipay, order.pay_params], '', {
    fresh: true,
  }).data;

  const openInBrowser = async () => {
    const url = safeExternalUrl(order.pay_params);
    if (!url) return onToast('打开浏览器失败', 'error');
    try {
      await openUrl({ url });
    } catch {
      onToast('打开浏览器失败', 'error');
    }
  };

  const checkNow = async () => {
    setChecking(true);
    try {
      const s = await latest.current.queryStatus(no);
      if (s.paid) {
        poller.current?.stop();
        latest.current.onPaid(no);
      } else {
        onToast('订单仍为待支付，请稍候重试', 'error');
        poller.current?.restart();
      }
    } catch (e) {
      onToast(messageOf(e, '查询失败'), 'error');
    } finally {
      setChecking(false);
    }
  };

  const cashier = alipay ? frameableCashier(order.pay_params, window.location.origin) : null;
  return (
    <div className="money-qr" data-testid="payment-qr" data-method={alipay ? 'alipay' : 'native'}>
      {alipay ? (
        <>
          {cashier ? (
            <iframe
              title="支付宝收银台"
              src={cashier}
              sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox"
              scrolling="no"
              className="money-cashier"
            />
          ) : null}
          <p>请使用支付宝扫码支付，支付成功后自动到账</p>
        </>
      ) : (
        <>
          {mock ? <p className="money-muted">开发环境（Mock）：以下为模拟支付二维码</p> : null}
          <img src={image || undefined} alt="微信支付二维码" width={220} height={220} data-testid="payment-qr-image" />
          {mock ? null : <p>请使用微信扫码支付</p>}
        </>
      )}
      <p className="money-muted">订单号 {no}</p>
      <div className="money-actions">
        {alipay ? (
          <button type="button" className="money-btn" onClick={() => void openInBrowser()}>
            在浏览器中打开
          </button>
        ) : null}
        {!alipay && mock ? (
          <button type="button" className="money-btn" disabled={checking} onClick={() => void checkNow()}>
            刷新支付状态（开发环境）
          </button>
        ) : null}
        {onChangeMethod ? (
          <button type="button" className="money-btn" onClick={onChangeMethod}>
            {changeMethodLabel}
          </button>
        ) : null}
      </div>
    </div>
  );
}
