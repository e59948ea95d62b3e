// Root of the main window's page: the shell.
import { Shell } from './shell/Shell';

export function MainRoot() {
  return <Shell />;
}
