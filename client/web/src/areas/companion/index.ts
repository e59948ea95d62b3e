// The AI partner area: the persona editor the shell opens by name, the persona data and the
// in-game commentary service (slot "commentary").

export { PersonaEditor, type PersonaEditorProps } from './PersonaEditor';
export {
  CHARACTERS,
  characterById,
  characterPersona,
  displayName,
  personaText,
  personaVoice,
  PRESETS,
  personaById,
  type Character,
  type Preset,
} from './personas';

declare module '../../platform/routes' {
  interface PageRoutes {
    companion: NoParams;
  }
}
