// The AI partner area: the persona editor the shell opens by name, and the persona data.
export { PersonaEditor, type PersonaEditorProps } from './PersonaEditor';
export { CHARACTERS, characterById, characterPersona, PRESETS, personaById, type Character, type Preset } from './personas';
