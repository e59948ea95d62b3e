import { mountPage } from '../shared/boot/mountPage';
import { MainRoot } from './MainRoot';

void mountPage('main', () => <MainRoot />, { originLookup: true });
