// The payment overlay of the deposit: a band with the title and amount, the method switcher and
// the payment code. Closing it never counts as paid.

import { PaymentQr } from './PaymentQr';
import { PAY_METHODS, type PayMethod, type PaymentOrder, type PaymentStatus } from './recharge';
import type { ShowToast } from './ExchangeDialog';
import { Modal } from './Modal';
import './money.css';

export interface PaymentPanelProps {
  title: string;
  amount: string;
  order: PaymentOrder;
  queryStatus: (outTradeNo: string) => Promise<PaymentStatus>;
  onPaid: (outTradeNo: string) => void;
  onClose: () => void;
  onSwitchMethod?: (method: PayMethod) => void;
  onToast: ShowToast;
}

export function PaymentPanel({
  title,
  amount,
  order,
  queryStatus,
  onPaid,
  onClose,
  onSwitchMethod,
  onToast,
}: PaymentPanelProps) {
  return (
    <Modal open title={title} onClose={onClose} testId="payment-panel" closeGlyph="✕">
      <div className="money-band">
        <span>{title}</span>
        <b>{amount}</b>
      </div>
      {onSwitchMethod ? (
        <div className="money-row">
          <span>支付方式</span>
          <div className="money-switch">
            {PAY_METHODS.map((m) => (
              <button
                key={m.id}
                type="button"
                aria-pressed={m.id === order.pay_method}
                className={`money-chip${m.id === order.pay_method ? ' active' : ''}`}
                onClick={() => m.id !== order.pay_method && onSwitchMethod(m.id)}
              >
                <img src={m.icon} alt="" width={16} height={16} style={{ verticalAlign: 'middle', marginRight: 4 }} />
                {m.label}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <PaymentQr order={order} queryStatus={queryStatus} onPaid={onPaid} onToast={onToast} />
    </Modal>
  );
}
