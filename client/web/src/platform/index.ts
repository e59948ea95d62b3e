// The page platform: what area code of the main window is written against. It sits between
// shared/ (below) and the areas (above): the shell's API (`useShell()`: navigation with typed
// routes, the shell's openings, its dialogs by name, the model download dialog), the page route
// map and page props, `provide` for the openings that need an area's work, and the service slots.
// Areas extend the route map and the slots from their own folders by declaration merging; the
// main window's root (main/shell: the page table and Shell.tsx) implements the API above them.
// Nothing here imports an area or a page root.
//
//   import { useShell, provide, type PageProps } from '../../platform';
//   declare module '../../platform/routes' { interface PageRoutes { sample: SampleParams } }

export { useShell, type ShellApi, type ShellDialog, type ShellDialogProps } from './shell';
export type * from './routes';
export { provide, type ShellProviders } from './providers';
export type { ServiceRecord, ServiceSlotName, ServiceSlots, ServiceWhen } from './services';
