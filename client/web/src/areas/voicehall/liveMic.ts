// The page's live hall microphone: frames go out on the hall socket, texts are recognised on the
// model road of `stt`; leaving the hall stops it.
import { createLiveHallMic } from '../../shared/voice';
import { recognize } from '../ai';
import { hall } from './client';

export const liveMic = createLiveHallMic({ send: (b) => hall.sendAudio(b), recognize });
hall.registerMicStop(() => liveMic.stop());
