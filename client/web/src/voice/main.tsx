import { mountPage } from '../shared/boot/mountPage';
import { VoiceRoot } from './VoiceRoot';

void mountPage('voice', () => <VoiceRoot />, { originLookup: false });
