// Typed wrappers of the back-end commands, generated from the command table
// (client/src/bridge/commands.cpp) by velq_gen_commands. Do not edit: change the table and run
// `cmake --build --preset dev --target regen_commands_ts`; a ctest fails when this file is stale.
import { invoke } from '../shared/bridge';

export type JsonObject = Record<string, unknown>;

export interface CaptureStatus {
  success: boolean;
  image_base64: string | null;
  width: number | null;
  height: number | null;
  error: string | null;
  format: string;
}

export interface VisionCapture {
  success: boolean;
  image_base64: string;
  width: number;
  height: number;
  src_width: number;
  src_height: number;
  bytes: number;
}

export interface ModelFileStatus {
  exists: boolean;
  file: string;
  size: number;
  url: string;
}

export interface AsrModelCheck {
  models: ModelFileStatus[];
  ready: boolean;
}

export interface OcrRuntime {
  available: boolean;
  message: string;
  path: string | null;
  source: 'app' | 'system' | null;
}

export interface OcrModelCheck {
  models: ModelFileStatus[];
  models_ready: boolean;
  ready: boolean;
  runtime: OcrRuntime;
  runtime_ready: boolean;
}

export interface UpdateInfo {
  version: string;
  notes: string;
  url: string;
}

export interface MarkerCandidate {
  y0: number;
  y1: number;
  height: number;
  accepted: boolean;
  reason?: string;
  event?: 'kill' | 'death';
  x0?: number;
  x1?: number;
  span_width?: number;
  aspect?: number;
  hollow?: number;
  arrow_peak?: number;
  arrow_cols?: number;
  margin_right?: number;
  pixels?: number;
}

export interface MarkerReport {
  screen_width: number;
  screen_height: number;
  rows: MarkerCandidate[];
  bands: MarkerCandidate[];
  row_pitch_frac: number;
  confirm_frames: number;
}

export interface SidecarStatus {
  running: boolean;
  pid: number | null;
  downloading: boolean;
}

export interface GsiStatus {
  deaths: number;
  kills: number;
  port: number;
  running: boolean;
}

export interface PollData {
  game: string;
  result: string;
  image_base64: string | null;
  poll_count: number;
  elapsed_ms: number;
}

export interface Room {
  id: string;
  name: string;
  member_ids: string;
  created_at: string;
}

export interface VoiceParams {
  channel: string;
  partner_name: string;
  is_trial: boolean;
  trial_seconds: number;
  order_id: number | null;
  speaker: 'user' | 'companion' | null;
  trial_session_id: number | null;
  auto_share_screen: boolean;
  peer_avatar_url: string | null;
}

export interface Agent {
  id: string;
  name: string;
  nickname: string;
  avatar: string;
  personality: string;
  preset_id: string;
  voice_id: string;
  created_at: string;
  updated_at: string;
}

export interface AudioFile {
  id: number;
  game: string;
  gameevent: string;
  original_filename: string;
  file_size: number;
  enabled: boolean;
}

export interface ChatMessage {
  id: number;
  agent_id: string | null;
  agent_nickname: string | null;
  agent_avatar: string | null;
  room_id: string | null;
  role: string;
  content: string;
  timestamp: string;
}

export interface QwenTTSSynthesizeResponse {
  success: boolean;
  audio_path: string | null;
  audio_base64: string | null;
  duration: number | null;
  error: string | null;
}

export interface QwenVoiceDeleteResponse {
  success: boolean;
  error: string | null;
}

export interface QwenVoiceEnrollResponse {
  success: boolean;
  voice_id: string | null;
  error: string | null;
}

export interface VolcTTSSynthesizeResponse {
  success: boolean;
  audio_base64: string | null;
  error: string | null;
}

export interface QwenTTSSynthesizeRequest {
  apiKey: string;
  text: string;
  voice?: string | null;
  model?: string | null;
  speed?: number | null;
  format?: string | null;
  sampleRate?: number | null;
  endpoint?: string | null;
  workspace?: string | null;
}

export interface QwenVoiceDeleteRequest {
  apiKey: string;
  voiceId: string;
  workspace?: string | null;
  endpoint?: string | null;
}

export interface QwenVoiceEnrollRequest {
  apiKey: string;
  url: string;
  prefix?: string | null;
  targetModel?: string | null;
  languageHints?: string[] | null;
  enablePreprocess?: boolean | null;
  workspace?: string | null;
  endpoint?: string | null;
}

export interface VolcTTSSynthesizeRequest {
  apiKey: string;
  text: string;
  speaker?: string | null;
  format?: string | null;
  sampleRate?: number | null;
}

export const COMMANDS = [
  'asr_recognize',
  'capture_and_ocr',
  'capture_screen',
  'capture_screen_for_vision',
  'capture_screen_raw',
  'capture_screen_region',
  'check_asr_model',
  'check_ocr_model',
  'check_update',
  'check_valorant_marker',
  'close_debug',
  'close_login_window',
  'close_voice_window',
  'confirm_window_close',
  'create_agent',
  'create_room',
  'delete_agent',
  'delete_agent_messages',
  'delete_audio_file',
  'delete_room',
  'detect_active_game',
  'download_asr_model',
  'download_ocr_model',
  'emit_debug_log',
  'exit_for_update',
  'fetch_liveclient_data',
  'get_all_states',
  'get_asr_status',
  'get_debug_poll_mode',
  'get_gsi_status',
  'get_ocr_status',
  'get_poll_data',
  'get_random_voice',
  'get_room',
  'get_voice_params',
  'get_window_close_strategy',
  'init_audio_db',
  'is_debug_open',
  'is_window_maximized',
  'kill_asr',
  'kill_ocr',
  'list_agents',
  'list_audio_files',
  'list_csgo_cfg_dirs',
  'list_rooms',
  'load_messages',
  'log_to_collector',
  'login_success',
  'ocr_recognize',
  'open_debug',
  'open_url',
  'open_voice_window',
  'play_audio_file',
  'provider_key_delete',
  'provider_key_get',
  'provider_key_set',
  'qwen_tts_synthesize',
  'qwen_voice_delete',
  'qwen_voice_enroll',
  'read_file_base64',
  'remove_gsi_cfg',
  'request_login',
  'request_window_close',
  'reset_close_confirm_state',
  'resolve_gift_asset',
  'save_audio_file',
  'save_message',
  'set_debug_poll_mode',
  'set_poll_data',
  'set_window_close_strategy',
  'show_login_window',
  'start_asr',
  'start_gsi_server',
  'start_ocr',
  'start_window_drag',
  'stop_gsi_server',
  'toggle_audio_file',
  'toggle_maximize',
  'tray_shown',
  'update_agent',
  'update_room_members',
  'upload_logs',
  'velq_server_url',
  'volc_tts_synthesize',
  'write_gsi_cfg',
] as const;
export type CommandName = (typeof COMMANDS)[number];

export const ASYNC_COMMANDS: readonly CommandName[] = [
  'check_update',
  'close_debug',
  'close_login_window',
  'download_asr_model',
  'download_ocr_model',
  'emit_debug_log',
  'exit_for_update',
  'fetch_liveclient_data',
  'get_debug_poll_mode',
  'get_poll_data',
  'is_debug_open',
  'login_success',
  'open_debug',
  'open_url',
  'provider_key_delete',
  'provider_key_get',
  'provider_key_set',
  'qwen_tts_synthesize',
  'qwen_voice_delete',
  'qwen_voice_enroll',
  'request_login',
  'resolve_gift_asset',
  'set_debug_poll_mode',
  'set_poll_data',
  'show_login_window',
  'start_gsi_server',
  'volc_tts_synthesize',
];

export function asrRecognize(body: ArrayBuffer | ArrayBufferView): Promise<string> {
  return invoke<string>('asr_recognize', body);
}

export function captureAndOcr(args: {
  x: number;
  y: number;
  w: number;
  h: number;
}): Promise<string> {
  return invoke<string>('capture_and_ocr', args);
}

export function captureScreen(args: {
  format?: string | null;
}): Promise<CaptureStatus> {
  return invoke<CaptureStatus>('capture_screen', args);
}

export function captureScreenForVision(args: {
  maxEdge?: number | null;
}): Promise<VisionCapture> {
  return invoke<VisionCapture>('capture_screen_for_vision', args);
}

export function captureScreenRaw(args: {
  format?: string | null;
}): Promise<ArrayBuffer> {
  return invoke<ArrayBuffer>('capture_screen_raw', args);
}

export function captureScreenRegion(args: {
  x: number;
  y: number;
  w: number;
  h: number;
}): Promise<CaptureStatus> {
  return invoke<CaptureStatus>('capture_screen_region', args);
}

export function checkAsrModel(): Promise<AsrModelCheck> {
  return invoke<AsrModelCheck>('check_asr_model');
}

export function checkOcrModel(): Promise<OcrModelCheck> {
  return invoke<OcrModelCheck>('check_ocr_model');
}

export function checkUpdate(args: {
  force?: boolean | null;
}): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('check_update', args);
}

export function checkValorantMarker(): Promise<MarkerReport> {
  return invoke<MarkerReport>('check_valorant_marker');
}

export function closeDebug(): Promise<null> {
  return invoke<null>('close_debug');
}

export function closeLoginWindow(): Promise<null> {
  return invoke<null>('close_login_window');
}

export function closeVoiceWindow(): Promise<null> {
  return invoke<null>('close_voice_window');
}

export function confirmWindowClose(args: {
  action: string;
}): Promise<null> {
  return invoke<null>('confirm_window_close', args);
}

export function createAgent(args: {
  id: string;
  name: string;
  nickname: string;
  avatar: string;
  personality: string;
  presetId: string;
  voiceId: string;
}): Promise<null> {
  return invoke<null>('create_agent', args);
}

export function createRoom(args: {
  id: string;
  name: string;
}): Promise<null> {
  return invoke<null>('create_room', args);
}

export function deleteAgent(args: {
  id: string;
}): Promise<null> {
  return invoke<null>('delete_agent', args);
}

export function deleteAgentMessages(args: {
  id: string;
}): Promise<null> {
  return invoke<null>('delete_agent_messages', args);
}

export function deleteAudioFile(args: {
  id: number;
}): Promise<null> {
  return invoke<null>('delete_audio_file', args);
}

export function deleteRoom(args: {
  id: string;
}): Promise<null> {
  return invoke<null>('delete_room', args);
}

export function detectActiveGame(): Promise<string | null> {
  return invoke<string | null>('detect_active_game');
}

export function downloadAsrModel(): Promise<null> {
  return invoke<null>('download_asr_model');
}

export function downloadOcrModel(): Promise<null> {
  return invoke<null>('download_ocr_model');
}

export function emitDebugLog(args: {
  message: string;
}): Promise<null> {
  return invoke<null>('emit_debug_log', args);
}

export function exitForUpdate(): Promise<null> {
  return invoke<null>('exit_for_update');
}

export function fetchLiveclientData(args: {
  endpoint: string;
}): Promise<string> {
  return invoke<string>('fetch_liveclient_data', args);
}

export function getAllStates(): Promise<Record<string, JsonObject>> {
  return invoke<Record<string, JsonObject>>('get_all_states');
}

export function getAsrStatus(): Promise<SidecarStatus> {
  return invoke<SidecarStatus>('get_asr_status');
}

export function getDebugPollMode(): Promise<boolean> {
  return invoke<boolean>('get_debug_poll_mode');
}

export function getGsiStatus(): Promise<GsiStatus> {
  return invoke<GsiStatus>('get_gsi_status');
}

export function getOcrStatus(): Promise<SidecarStatus> {
  return invoke<SidecarStatus>('get_ocr_status');
}

export function getPollData(): Promise<PollData | null> {
  return invoke<PollData | null>('get_poll_data');
}

export function getRandomVoice(args: {
  game: string;
  gameevent: string;
}): Promise<string> {
  return invoke<string>('get_random_voice', args);
}

export function getRoom(args: {
  id: string;
}): Promise<Room> {
  return invoke<Room>('get_room', args);
}

export function getVoiceParams(): Promise<VoiceParams | null> {
  return invoke<VoiceParams | null>('get_voice_params');
}

export function getWindowCloseStrategy(): Promise<'prompt' | 'exit' | 'tray'> {
  return invoke<'prompt' | 'exit' | 'tray'>('get_window_close_strategy');
}

export function initAudioDb(): Promise<null> {
  return invoke<null>('init_audio_db');
}

export function isDebugOpen(): Promise<boolean> {
  return invoke<boolean>('is_debug_open');
}

export function isWindowMaximized(): Promise<boolean> {
  return invoke<boolean>('is_window_maximized');
}

export function killAsr(): Promise<null> {
  return invoke<null>('kill_asr');
}

export function killOcr(): Promise<null> {
  return invoke<null>('kill_ocr');
}

export function listAgents(): Promise<Agent[]> {
  return invoke<Agent[]>('list_agents');
}

export function listAudioFiles(): Promise<AudioFile[]> {
  return invoke<AudioFile[]>('list_audio_files');
}

export function listCsgoCfgDirs(): Promise<string[]> {
  return invoke<string[]>('list_csgo_cfg_dirs');
}

export function listRooms(): Promise<Room[]> {
  return invoke<Room[]>('list_rooms');
}

export function loadMessages(args: {
  agentId?: string | null;
  roomId?: string | null;
  limit: number;
}): Promise<ChatMessage[]> {
  return invoke<ChatMessage[]>('load_messages', args);
}

export function logToCollector(args: {
  level: string;
  message: string;
}): Promise<null> {
  return invoke<null>('log_to_collector', args);
}

export function loginSuccess(): Promise<null> {
  return invoke<null>('login_success');
}

export function ocrRecognize(args: {
  imageBase64: string;
}): Promise<string> {
  return invoke<string>('ocr_recognize', args);
}

export function openDebug(): Promise<null> {
  return invoke<null>('open_debug');
}

export function openUrl(args: {
  url: string;
}): Promise<null> {
  return invoke<null>('open_url', args);
}

export function openVoiceWindow(args: {
  channel: string;
  partnerName: string;
  isTrial?: boolean | null;
  trialSeconds?: number | null;
  orderId?: number | null;
  speaker?: string | null;
  trialSessionId?: number | null;
  peerAvatarUrl?: string | null;
  autoShareScreen?: boolean | null;
}): Promise<null> {
  return invoke<null>('open_voice_window', args);
}

export function playAudioFile(args: {
  id: number;
}): Promise<string> {
  return invoke<string>('play_audio_file', args);
}

export function providerKeyDelete(args: {
  task: string;
  id: string;
}): Promise<null> {
  return invoke<null>('provider_key_delete', args);
}

export function providerKeyGet(args: {
  task: string;
  id: string;
}): Promise<string | null> {
  return invoke<string | null>('provider_key_get', args);
}

export function providerKeySet(args: {
  task: string;
  id: string;
  key: string;
}): Promise<null> {
  return invoke<null>('provider_key_set', args);
}

export function qwenTtsSynthesize(args: {
  request: QwenTTSSynthesizeRequest;
}): Promise<QwenTTSSynthesizeResponse> {
  return invoke<QwenTTSSynthesizeResponse>('qwen_tts_synthesize', args);
}

export function qwenVoiceDelete(args: {
  request: QwenVoiceDeleteRequest;
}): Promise<QwenVoiceDeleteResponse> {
  return invoke<QwenVoiceDeleteResponse>('qwen_voice_delete', args);
}

export function qwenVoiceEnroll(args: {
  request: QwenVoiceEnrollRequest;
}): Promise<QwenVoiceEnrollResponse> {
  return invoke<QwenVoiceEnrollResponse>('qwen_voice_enroll', args);
}

export function readFileBase64(args: {
  path: string;
}): Promise<string> {
  return invoke<string>('read_file_base64', args);
}

export function removeGsiCfg(args: {
  gamePath?: string | null;
}): Promise<string> {
  return invoke<string>('remove_gsi_cfg', args);
}

export function requestLogin(): Promise<null> {
  return invoke<null>('request_login');
}

export function requestWindowClose(): Promise<'exit' | 'tray' | 'prompt' | 'none'> {
  return invoke<'exit' | 'tray' | 'prompt' | 'none'>('request_window_close');
}

export function resetCloseConfirmState(): Promise<null> {
  return invoke<null>('reset_close_confirm_state');
}

export function resolveGiftAsset(args: {
  path: string;
}): Promise<string> {
  return invoke<string>('resolve_gift_asset', args);
}

export function saveAudioFile(args: {
  filename: string;
  dataBase64: string;
  game: string;
  gameevent: string;
}): Promise<string> {
  return invoke<string>('save_audio_file', args);
}

export function saveMessage(args: {
  agentId?: string | null;
  roomId?: string | null;
  role: string;
  content: string;
}): Promise<number> {
  return invoke<number>('save_message', args);
}

export function setDebugPollMode(args: {
  enabled: boolean;
}): Promise<null> {
  return invoke<null>('set_debug_poll_mode', args);
}

export function setPollData(args: {
  game: string;
  result: string;
  imageBase64?: string | null;
  pollCount: number;
  elapsedMs: number;
}): Promise<null> {
  return invoke<null>('set_poll_data', args);
}

export function setWindowCloseStrategy(args: {
  strategy: 'prompt' | 'exit' | 'tray';
}): Promise<null> {
  return invoke<null>('set_window_close_strategy', args);
}

export function showLoginWindow(): Promise<null> {
  return invoke<null>('show_login_window');
}

export function startAsr(): Promise<null> {
  return invoke<null>('start_asr');
}

export function startGsiServer(args: {
  port: number;
}): Promise<string> {
  return invoke<string>('start_gsi_server', args);
}

export function startOcr(): Promise<null> {
  return invoke<null>('start_ocr');
}

export function startWindowDrag(): Promise<null> {
  return invoke<null>('start_window_drag');
}

export function stopGsiServer(): Promise<string> {
  return invoke<string>('stop_gsi_server');
}

export function toggleAudioFile(args: {
  id: number;
  enabled: boolean;
}): Promise<null> {
  return invoke<null>('toggle_audio_file', args);
}

export function toggleMaximize(): Promise<boolean> {
  return invoke<boolean>('toggle_maximize');
}

export function trayShown(): Promise<boolean> {
  return invoke<boolean>('tray_shown');
}

export function updateAgent(args: {
  id: string;
  name: string;
  nickname: string;
  avatar: string;
  personality: string;
  presetId: string;
  voiceId: string;
}): Promise<null> {
  return invoke<null>('update_agent', args);
}

export function updateRoomMembers(args: {
  id: string;
  memberIds: string;
}): Promise<null> {
  return invoke<null>('update_room_members', args);
}

export function uploadLogs(): Promise<string> {
  return invoke<string>('upload_logs');
}

export function velqServerUrl(): Promise<string | null> {
  return invoke<string | null>('velq_server_url');
}

export function volcTtsSynthesize(args: {
  request: VolcTTSSynthesizeRequest;
}): Promise<VolcTTSSynthesizeResponse> {
  return invoke<VolcTTSSynthesizeResponse>('volc_tts_synthesize', args);
}

export function writeGsiCfg(args: {
  params: JsonObject;
}): Promise<string> {
  return invoke<string>('write_gsi_cfg', args);
}
