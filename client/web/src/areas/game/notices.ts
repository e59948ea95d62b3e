// Notices of the game area that the monitor and the session share.
export const DIRECTML_MISSING =
  'DirectML 运行库缺失（DirectML.dll）。请重新安装最新版客户端；仍失败请更新 Windows 与显卡驱动后重试';
