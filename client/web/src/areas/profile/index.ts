// The profile area: the personal center page ("个人中心"). This file declares its page; no other
// area imports from the profile area.
export {};

declare module '../../platform/routes' {
  interface PageRoutes {
    profile: NoParams;
  }
}
