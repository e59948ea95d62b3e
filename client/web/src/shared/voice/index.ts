// The live voice audio engine and the community microphones, shared by voice halls, voice
// channels and calls.
export * from './engine';
export * from './microphones';
export * from './hooks';
