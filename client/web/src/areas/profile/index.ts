// The profile area: the personal center page ("个人中心") and what it shows; it declares its page here.

import type { NoParams } from '../../platform';

declare module '../../platform/routes' {
  interface PageRoutes {
    profile: NoParams;
  }
}
