// The money area: the worker wallet and currency client, the ledger reasons and the amount rules.
// Other areas import from here only.

export * from './types';
export * as moneyApi from './api';
export { listBankCards, bindBankCard, setDefaultBankCard, unbindBankCard } from './api';
export { LEDGER_REASONS, reasonLabel } from './reasons';
export { CARD_LIMIT } from './rules';
export { RechargeDialog, type RechargeDialogProps } from './RechargeDialog';
export { PaymentPanel, type PaymentPanelProps } from './PaymentPanel';
export { PaymentQr, type PaymentQrProps } from './PaymentQr';
export * from './recharge';
export { WithdrawDialog, type WithdrawDialogProps } from './WithdrawDialog';
export { ExchangeDialog, type ExchangeDialogProps } from './ExchangeDialog';
export { BankCardManager, type BankCardManagerProps } from './BankCardManager';
export { DepositTab, type DepositTabProps, type WorkbenchGate } from './DepositTab';
export { requestRecharge, raiseDepositRequired } from './deposit';
export { IncomeTab, type IncomeTabProps } from './IncomeTab';

declare module '../../platform/routes' {
  interface PageRoutes {
    following: NoParams;
    blocklist: NoParams;
  }
}
