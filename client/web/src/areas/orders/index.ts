// The customer's orders: the order socket, "我的订单" with the detail, chat, transfer and
// candidate picker, the group-order client and rules, and the order center's places for the ride
// area's pieces. Other areas import from here only.

export { subscribeOrderSocket, ORDER_SOCKET_PATH, type OrderSocketMessage } from './orderSocket';
export { OrderList, type OrderListProps } from './OrderList';
export { OrderDetail, type OrderDetailProps } from './OrderDetail';
export { setOrderCenterSlots, type OrderCenterSlots, type RidesSlotProps, type ResumeBarSlotProps } from './slots';
export * as groupApi from './groupApi';
export {
  readGroup,
  teamCombinations,
  combinationFields,
  groupErrorText,
  groupStatusLabel,
  groupExplain,
  ratioText,
  seatAmounts,
  equalRatios,
  type GroupOrder,
  type GroupSeat,
  type BuyerShare,
  type TeamCombination,
} from './rules';
