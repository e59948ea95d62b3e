// The arbitration area: the case client and the "评审团" page. Other areas import from here only.

export {
  ARBITRATION_STATUS_LABEL,
  arbitrationStatusLabel,
  createArbitration,
  getMyArbitrationCases,
  getPublicCases,
  normalizeArbEvidence,
  votePercent,
  caseDate,
  caseBadge,
  type CaseItem,
  type CasePage,
  type CaseDetail,
} from './api';

declare module '../../platform/routes' {
  interface PageRoutes {
    arbitration: NoParams;
  }
}
