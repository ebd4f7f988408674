<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Lenfind</name>
    <message>
        <source>Upgrading... Don't shutdown the power of the camera before it has been searched again !</source>
        <translation>正在升级……在摄像机被重新搜索到之前，请勿切断摄像机电源！</translation>
    </message>
    <message>
        <source>can not find</source>
        <translation>找不到</translation>
    </message>
    <message>
        <source>Camera Plug-in Version</source>
        <translation>摄像机插件版本</translation>
    </message>
    <message>
        <source>Lenfind Version</source>
        <translation>Lenfind 版本</translation>
    </message>
    <message>
        <source>About Lenfind</source>
        <translation>关于 Lenfind</translation>
    </message>
    <message>
        <source>Flush Arp Buffer</source>
        <translation>清除 ARP 缓存</translation>
    </message>
    <message>
        <source>Refresh Camera List</source>
        <translation>刷新摄像机列表</translation>
    </message>
    <message>
        <source>Upgrade Firmware</source>
        <translation>升级固件</translation>
    </message>
    <message>
        <source>Network Configuration</source>
        <translation>网络配置</translation>
    </message>
    <message>
        <source>Basic Properties</source>
        <translation>基本属性</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>匿名</translation>
    </message>
    <message>
        <source>Web UI doest not exist, dbclick to upgrade !</source>
        <translation>网页界面不存在，双击进行升级！</translation>
    </message>
    <message>
        <source>Subnet doesn't match, dbclick to change !</source>
        <translation>子网不匹配，双击进行修改！</translation>
    </message>
    <message>
        <source>Thread Error !</source>
        <translation>线程错误！</translation>
    </message>
    <message>
        <source>Socket Error !</source>
        <translation>套接字错误！</translation>
    </message>
    <message>
        <source>Lenfind</source>
        <translation>Lenfind</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Autodetect Language</source>
        <translation>自动检测语言</translation>
    </message>
    <message>
        <source>Web UI Version</source>
        <translation>网页界面版本</translation>
    </message>
    <message>
        <source>System Firmware Version</source>
        <translation>系统固件版本</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>设备 ID</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Upgrade Web UI</source>
        <translation>升级网页界面</translation>
    </message>
    <message>
        <source>Upgrade System Firmware</source>
        <translation>升级系统固件</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Cannot open the file !</source>
        <translation>无法打开文件！</translation>
    </message>
    <message>
        <source>Error file of Web UI !</source>
        <translation>网页界面文件错误！</translation>
    </message>
    <message>
        <source>Error file of System Firmware !</source>
        <translation>系统固件文件错误！</translation>
    </message>
    <message>
        <source>Unknown echo !</source>
        <translation>未知的应答！</translation>
    </message>
    <message>
        <source>Refused by the camera !</source>
        <translation>被摄像机拒绝！</translation>
    </message>
    <message>
        <source>Time out !</source>
        <translation>超时！</translation>
    </message>
    <message>
        <source>The camera is busy now !</source>
        <translation>摄像机正忙！</translation>
    </message>
    <message>
        <source>Incorrect user or password !</source>
        <translation>用户名或密码错误！</translation>
    </message>
    <message>
        <source>Cannot connect the camera !</source>
        <translation>无法连接摄像机！</translation>
    </message>
    <message>
        <source>Error camera !</source>
        <translation>摄像机错误！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Obtain IP from DHCP server</source>
        <translation>从 DHCP 服务器获取 IP</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP 地址</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>DNS Server</source>
        <translation>DNS 服务器</translation>
    </message>
    <message>
        <source>Http Port</source>
        <translation>HTTP 端口</translation>
    </message>
    <message>
        <source>The Http Port setting is illegal !</source>
        <translation>HTTP 端口设置不合法！</translation>
    </message>
    <message>
        <source>The IP Address setting is illegal !</source>
        <translation>IP 地址设置不合法！</translation>
    </message>
    <message>
        <source>The Subnet Mask setting is illegal !</source>
        <translation>子网掩码设置不合法！</translation>
    </message>
    <message>
        <source>The DNS Server setting is illegal !</source>
        <translation>DNS 服务器设置不合法！</translation>
    </message>
    <message>
        <source>The Gateway setting is illegal !</source>
        <translation>网关设置不合法！</translation>
    </message>
    <message>
        <source>The search port 10000 is taken by another program !</source>
        <translation>搜索端口 10000 已被其他程序占用！</translation>
    </message>
    <message>
        <source>Cannot flush the ARP cache !</source>
        <translation>无法清除 ARP 缓存！</translation>
    </message>
    <message>
        <source>Cannot open the browser !</source>
        <translation>无法打开浏览器！</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>
