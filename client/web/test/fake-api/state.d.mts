// Types of the fake API's state file (state.mjs).
export const STATE_FORMAT: number;

export interface StateDocument {
  format: number;
  /** The seed it started from; a document without one keeps the server's. */
  seed?: string;
  core: Record<string, unknown>;
  tokens: Record<string, number>;
  areas: Record<string, unknown>;
}

export interface StateFile {
  readonly path: string;
  /** The saved document, or null (told through `report`) when there is none or it is unusable. */
  read(report: (message: string) => void): StateDocument | null;
  write(doc: StateDocument): void;
  close(): void;
}

/** Opens the state file `path`, refusing one outside `root` or reached through a link. */
export function stateFileIn(path: string, root?: string): StateFile;
export function asStateFile(file: string | StateFile | null | undefined): StateFile | null;
