<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>Lenfind</name>
    <message>
        <source>Upgrading... Don't shutdown the power of the camera before it has been searched again !</source>
        <translation>正在升級……在攝影機被重新搜尋到之前，請勿切斷攝影機電源！</translation>
    </message>
    <message>
        <source>can not find</source>
        <translation>找不到</translation>
    </message>
    <message>
        <source>Camera Plug-in Version</source>
        <translation>攝影機外掛程式版本</translation>
    </message>
    <message>
        <source>Lenfind Version</source>
        <translation>Lenfind 版本</translation>
    </message>
    <message>
        <source>About Lenfind</source>
        <translation>關於 Lenfind</translation>
    </message>
    <message>
        <source>Flush Arp Buffer</source>
        <translation>清除 ARP 快取</translation>
    </message>
    <message>
        <source>Refresh Camera List</source>
        <translation>重新整理攝影機列表</translation>
    </message>
    <message>
        <source>Upgrade Firmware</source>
        <translation>升級韌體</translation>
    </message>
    <message>
        <source>Network Configuration</source>
        <translation>網路設定</translation>
    </message>
    <message>
        <source>Basic Properties</source>
        <translation>基本屬性</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>匿名</translation>
    </message>
    <message>
        <source>Web UI doest not exist, dbclick to upgrade !</source>
        <translation>網頁介面不存在，按兩下進行升級！</translation>
    </message>
    <message>
        <source>Subnet doesn't match, dbclick to change !</source>
        <translation>子網路不相符，按兩下進行修改！</translation>
    </message>
    <message>
        <source>Thread Error !</source>
        <translation>執行緒錯誤！</translation>
    </message>
    <message>
        <source>Socket Error !</source>
        <translation>通訊端錯誤！</translation>
    </message>
    <message>
        <source>Lenfind</source>
        <translation>Lenfind</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Autodetect Language</source>
        <translation>自動偵測語言</translation>
    </message>
    <message>
        <source>Web UI Version</source>
        <translation>網頁介面版本</translation>
    </message>
    <message>
        <source>System Firmware Version</source>
        <translation>系統韌體版本</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>裝置 ID</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Upgrade Web UI</source>
        <translation>升級網頁介面</translation>
    </message>
    <message>
        <source>Upgrade System Firmware</source>
        <translation>升級系統韌體</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>User</source>
        <translation>使用者</translation>
    </message>
    <message>
        <source>Cannot open the file !</source>
        <translation>無法開啟檔案！</translation>
    </message>
    <message>
        <source>Error file of Web UI !</source>
        <translation>網頁介面檔案錯誤！</translation>
    </message>
    <message>
        <source>Error file of System Firmware !</source>
        <translation>系統韌體檔案錯誤！</translation>
    </message>
    <message>
        <source>Unknown echo !</source>
        <translation>未知的回應！</translation>
    </message>
    <message>
        <source>Refused by the camera !</source>
        <translation>被攝影機拒絕！</translation>
    </message>
    <message>
        <source>Time out !</source>
        <translation>逾時！</translation>
    </message>
    <message>
        <source>The camera is busy now !</source>
        <translation>攝影機正忙！</translation>
    </message>
    <message>
        <source>Incorrect user or password !</source>
        <translation>使用者名稱或密碼錯誤！</translation>
    </message>
    <message>
        <source>Cannot connect the camera !</source>
        <translation>無法連線攝影機！</translation>
    </message>
    <message>
        <source>Error camera !</source>
        <translation>攝影機錯誤！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Obtain IP from DHCP server</source>
        <translation>從 DHCP 伺服器取得 IP</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP 位址</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>子網路遮罩</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>閘道</translation>
    </message>
    <message>
        <source>DNS Server</source>
        <translation>DNS 伺服器</translation>
    </message>
    <message>
        <source>Http Port</source>
        <translation>HTTP 連接埠</translation>
    </message>
    <message>
        <source>The Http Port setting is illegal !</source>
        <translation>HTTP 連接埠設定不合法！</translation>
    </message>
    <message>
        <source>The IP Address setting is illegal !</source>
        <translation>IP 位址設定不合法！</translation>
    </message>
    <message>
        <source>The Subnet Mask setting is illegal !</source>
        <translation>子網路遮罩設定不合法！</translation>
    </message>
    <message>
        <source>The DNS Server setting is illegal !</source>
        <translation>DNS 伺服器設定不合法！</translation>
    </message>
    <message>
        <source>The Gateway setting is illegal !</source>
        <translation>閘道設定不合法！</translation>
    </message>
    <message>
        <source>The search port 10000 is taken by another program !</source>
        <translation>搜尋連接埠 10000 已被其他程式佔用！</translation>
    </message>
    <message>
        <source>Cannot flush the ARP cache !</source>
        <translation>無法清除 ARP 快取！</translation>
    </message>
    <message>
        <source>Cannot open the browser !</source>
        <translation>無法開啟瀏覽器！</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
</TS>
