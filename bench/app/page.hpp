// The page both benchmark programs load: a small login-like document that reports its first
// paint (two animation frames after load) through `painted()`, which each program defines.
#pragma once

inline constexpr const char* kBenchPageHead = R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8">
<title>Brelmond电竞 - 登录</title>
<style>body{margin:0;font-family:sans-serif;background:#1d2333;color:#fff}
.card{width:360px;margin:120px auto;padding:32px;background:#273048;border-radius:12px}
input,button{display:block;width:100%;margin:12px 0;padding:10px;border-radius:6px;border:0}</style></head>
<body><div class="card"><h1>登录</h1><input placeholder="手机号"><input placeholder="验证码"><button>登录</button></div>
<script>)";

inline constexpr const char* kBenchPageTail =
    R"(requestAnimationFrame(() => requestAnimationFrame(() => painted()));</script></body></html>)";
