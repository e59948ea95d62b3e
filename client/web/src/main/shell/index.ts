// What area code may use of the main window's shell: the shell API, the page and route types,
// the providers of the openings and the service slot types. The shell component itself is not
// exported.
//
//   import { useShell, provide, type PageProps } from '../../main/shell';

export { useShell, type ShellApi, type ShellDialog, type ShellDialogProps } from './context';
export type { NavTarget, PageKey, PageRecord, ParamsOf, Route } from './pageTable';
export { provide, type ShellProviders } from './providers';
export type * from './routes';
export type { ServiceRecord, ServiceSlotName, ServiceSlots, ServiceWhen } from './services';
