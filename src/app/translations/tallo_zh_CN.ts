<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DemoWorld</name>
    <message>
        <source>cannot create a data folder for it: %1</source>
        <translation>无法为它创建数据文件夹：%1</translation>
    </message>
    <message>
        <source>cannot create the data folder %1</source>
        <translation>无法创建数据文件夹 %1</translation>
    </message>
    <message>
        <source>%1 is not there (it comes with the program)</source>
        <translation>找不到 %1（它随程序一起提供）</translation>
    </message>
    <message>
        <source>cannot make its pipes: %1</source>
        <translation>无法创建它的管道：%1</translation>
    </message>
    <message>
        <source>was ended by a signal</source>
        <translation>被信号终止</translation>
    </message>
    <message>
        <source>ended with exit code %1</source>
        <translation>以退出码 %1 结束</translation>
    </message>
    <message>
        <source>it was not started</source>
        <translation>它没有启动</translation>
    </message>
    <message>
        <source>it %1 before it was ready%2</source>
        <translation>它在就绪之前%1%2</translation>
    </message>
    <message>
        <source>it did not say it was ready within %1 s</source>
        <translation>它在 %1 秒内没有报告就绪</translation>
    </message>
    <message>
        <source>cannot start the demo world: %1</source>
        <translation>无法启动演示世界：%1</translation>
    </message>
</context>
<context>
    <name>HeadlessRunner</name>
    <message>
        <source>the password file %1 is a folder</source>
        <translation>密码文件 %1 是一个文件夹</translation>
    </message>
    <message>
        <source>cannot read the password file %1: %2</source>
        <translation>无法读取密码文件 %1：%2</translation>
    </message>
    <message>
        <source>the password file %1 is empty: the password goes on its first line</source>
        <translation>密码文件 %1 是空的：密码应写在第一行</translation>
    </message>
    <message>
        <source>tallo: warning: other users can read the password file %1 (chmod 600 it)</source>
        <translation>tallo：警告：其他用户可以读取密码文件 %1（请执行 chmod 600）</translation>
    </message>
    <message>
        <source>no password: give --password-file FILE or set TALLO_PASSWORD</source>
        <translation>没有密码：请使用 --password-file 文件，或设置 TALLO_PASSWORD</translation>
    </message>
    <message>
        <source>cannot save the picture code to %1: %2</source>
        <translation>无法把随机码图片保存到 %1：%2</translation>
    </message>
    <message>
        <source>picture code: the picture is %1; write its code into %2 or type it here</source>
        <translation>随机码：图片在 %1，请把随机码写入 %2，或在这里输入</translation>
    </message>
    <message>
        <source>picture code: the picture is %1; write its code into %2</source>
        <translation>随机码：图片在 %1，请把随机码写入 %2</translation>
    </message>
    <message>
        <source>in all: passes %1, %2</source>
        <translation>合计：%1 轮，%2</translation>
    </message>
    <message>
        <source>actions %1, coins %2, guests served %3, friends visited %4</source>
        <translation>操作 %1 次，金币 %2，服务顾客 %3 位，访问好友 %4 次</translation>
    </message>
    <message>
        <source>no next pass</source>
        <translation>没有下一轮</translation>
    </message>
    <message>
        <source>next wake %1</source>
        <translation>下次执行 %1</translation>
    </message>
    <message>
        <source>next pass at once</source>
        <translation>立即执行下一轮</translation>
    </message>
    <message>
        <source>pass %1: %2; %3</source>
        <translation>第 %1 轮：%2；%3</translation>
    </message>
    <message>
        <source>demo pace: %1 s after each action, %2 s after each friend (written to %3)</source>
        <translation>演示节奏：每个操作后等 %1 秒，每个好友后等 %2 秒（已写入 %3）</translation>
    </message>
    <message>
        <source>the update server cannot be read; waiting for it (next try in %1 s, then twice as long each time, at most %2 min)</source>
        <translation>Tallo提示您：获取软件更新源失败，等待更新源恢复（%1秒后再试，之后间隔加倍，最长%2分钟）。</translation>
    </message>
    <message>
        <source>the update server answers again; starting</source>
        <translation>Tallo提示：更新源已恢复，继续启动。</translation>
    </message>
    <message>
        <source>the update server&apos;s %1 is another file than this program, but not a newer version; going on</source>
        <translation>Tallo提示：更新源的 %1 与本程序文件不同，但不是更新的版本，继续运行。</translation>
    </message>
    <message>
        <source>version %1 is out (this program is %2) and must be installed before it plays: download %3 (MD5 %4) over %5 and keep its run bit; an installed program is updated the way it was installed (its package or cmake --install)</source>
        <translation>Tallo提示：有新版本 %1（本程序是 %2），更新后才能继续。请下载 %3（MD5 %4）替换 %5 并保留它的执行权限；安装的程序请用安装它的方式（软件包或 cmake --install）更新。</translation>
    </message>
    <message>
        <source>the QQ sign-in service does not answer; waiting for it (next try in %1 s, then twice as long each time, at most %2 min)</source>
        <translation>Tallo提醒您:QQ登录服务没有应答，等待它恢复（%1秒后再试，之后间隔加倍，最长%2分钟）。</translation>
    </message>
    <message>
        <source>the QQ sign-in service answers again; signing in</source>
        <translation>Tallo提示：QQ登录服务已恢复，继续登录。</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>cannot create the data folder %1</source>
        <translation>无法创建数据文件夹 %1</translation>
    </message>
    <message>
        <source>the data folder %1 cannot be written: %2</source>
        <translation>数据文件夹 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>--headless needs --qq NUMBER (a QQ number); see --help</source>
        <translation>--headless 需要 --qq 号码（一个 QQ 号码）；见 --help</translation>
    </message>
    <message>
        <source>tallo-headless needs --qq NUMBER (a QQ number); see --help</source>
        <translation>tallo-headless 需要 --qq 号码（一个 QQ 号码）；见 --help</translation>
    </message>
    <message>
        <source>the demo world %1; the program ends</source>
        <translation>演示世界%1，程序结束</translation>
    </message>
    <message>
        <source>--ledger needs --qq NUMBER; see --help</source>
        <translation>--ledger 需要 --qq 号码；见 --help</translation>
    </message>
    <message>
        <source>--qq %1 is not a QQ number</source>
        <translation>--qq %1 不是 QQ 号码</translation>
    </message>
</context>
<context>
    <name>StopSignals</name>
    <message>
        <source>stopped (%1)</source>
        <translation>已停止（%1）</translation>
    </message>
</context>
<context>
    <name>WorkPlan</name>
    <message>
        <source>first care of this sign-in</source>
        <translation>本次登录的首次护理</translation>
    </message>
    <message>
        <source>regular round</source>
        <translation>例行巡视</translation>
    </message>
    <message>
        <source>floor %1 chair %2</source>
        <translation>楼层 %1 椅子 %2</translation>
    </message>
    <message>
        <source>floor %1 chair %2 empty</source>
        <translation>楼层 %1 椅子 %2 空着</translation>
    </message>
    <message>
        <source>%1, tried again after a %2 s rest</source>
        <translation>%1，休息 %2 秒后再试</translation>
    </message>
    <message>
        <source>fortune baby ready, %1</source>
        <translation>财神宝宝已就绪，%1</translation>
    </message>
    <message>
        <source>sleeping until %1</source>
        <translation>休眠到 %1</translation>
    </message>
    <message>
        <source>next pass at once</source>
        <translation>立即执行下一轮</translation>
    </message>
    <message>
        <source>%1: next own care, %2</source>
        <translation>%1：下次护理自己，%2</translation>
    </message>
    <message>
        <source>%1: next friend %2; own care at %3, %4</source>
        <translation>%1：下一位好友 %2；%3 护理自己，%4</translation>
    </message>
    <message>
        <source>  friends due: %1</source>
        <translation>  待访问好友：%1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
</context>
</TS>
