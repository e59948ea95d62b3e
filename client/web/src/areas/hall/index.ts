// The partner entry: the partner socket with the chime, the order hall (its ride places filled by
// the ride area), the partner application with examiner booking, the profile editor and the
// examiner side. Other areas import from here.

export { HALL_NEW_ORDER, type HallNewOrder } from './partnerSocket';
export { armChime, disarmChime, chimeFor, chimeNow, chimeEnabled, setChimeEnabled } from './chime';
export { OrderHall } from './HallPage';
export { setHallRideParts, type HallRideParts, type QuickHallCardsProps, type RideTailProps } from './rideSlots';
export { PartnerApplicationPanel, type PartnerApplicationPanelProps } from './application/PartnerApplicationPanel';
export { ExamApplicationForm, type ExamApplicationFormProps } from './application/ExamApplicationForm';
export { ExamApplicationList } from './application/ExamApplicationList';
export { PartnerProfileEditor, type PartnerProfileEditorProps } from './application/PartnerProfileEditor';
export { ExaminerTab } from './examiner/ExaminerTab';
export { AssessmentList } from './examiner/AssessmentList';
export { ExaminerApiError, uploadFrame } from './examiner/api';
export { loadDictionary, type ExamDictionary } from './application/api';

declare module '../../platform/routes' {
  interface PageRoutes {
    'hall-probe': NoParams;
  }
}
