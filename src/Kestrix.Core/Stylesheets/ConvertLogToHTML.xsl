<?xml version="1.0" encoding="UTF-8"?>
<!-- A run log as one flat table of actions. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:param name="ErrorsOnly" select="'0'"/>
  <xsl:param name="IncludeOutput" select="'0'"/>
  <xsl:param name="IncludeActionRunTime" select="'0'"/>
  <xsl:param name="IncludeActionStartTime" select="'0'"/>
  <xsl:param name="IncludeActionEndTime" select="'0'"/>
  <xsl:param name="IncludeActionType" select="'0'"/>
  <xsl:param name="IncludeHeading" select="'0'"/>
  <xsl:param name="IncludeSummary" select="'0'"/>
  <xsl:param name="LineNumbers" select="'0'"/>
  <xsl:param name="IncludeSearch" select="'0'"/>
  <xsl:param name="Theme" select="'Light'"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="zc6log/@projectname"/></title>
        <style>
          <xsl:choose>
            <xsl:when test="$Theme = 'Dark'">body { background: #1e1e1e; color: #ddd; } .failed { color: #f66; }</xsl:when>
            <xsl:otherwise>body { background: #fff; color: #222; } .failed { color: #c00; }</xsl:otherwise>
          </xsl:choose>
          table { border-collapse: collapse; } td, th { padding: 2px 8px; text-align: left; } pre { margin: 0; }
        </style>
      </head>
      <body class="{$Theme}">
        <xsl:if test="$IncludeHeading = '1'">
          <h1>Lumacron log: <xsl:value-of select="zc6log/@projectname"/></h1>
        </xsl:if>
        <xsl:if test="$IncludeSummary = '1' and zc6log">
          <p class="summary">Started <xsl:value-of select="zc6log/@starttime"/>, elapsed
            <xsl:value-of select="zc6log/@elapsedtime"/>,
            <xsl:choose><xsl:when test="zc6log/@result = '1'">succeeded</xsl:when><xsl:otherwise>failed</xsl:otherwise></xsl:choose>.</p>
        </xsl:if>
        <xsl:if test="$IncludeSearch = '1'">
          <input type="search" placeholder="Search"
                 oninput="for (const r of document.querySelectorAll('tr.row')) r.hidden = !r.textContent.toLowerCase().includes(this.value.toLowerCase());"/>
        </xsl:if>
        <table>
          <tr>
            <xsl:if test="$LineNumbers = '1'"><th>#</th></xsl:if>
            <th>Action</th><th>Status</th>
            <xsl:if test="$IncludeActionType = '1'"><th>Type</th></xsl:if>
            <xsl:if test="$IncludeActionStartTime = '1'"><th>Start</th></xsl:if>
            <xsl:if test="$IncludeActionEndTime = '1'"><th>End</th></xsl:if>
            <xsl:if test="$IncludeActionRunTime = '1'"><th>Run time</th></xsl:if>
          </tr>
          <xsl:for-each select="//action[$ErrorsOnly != '1' or @status = '6' or @status = '7']">
            <tr class="row">
              <xsl:if test="@status = '6'"><xsl:attribute name="class">row failed</xsl:attribute></xsl:if>
              <xsl:if test="$LineNumbers = '1'"><td><xsl:value-of select="position()"/></td></xsl:if>
              <td><xsl:value-of select="@name"/></td>
              <td><xsl:value-of select="@statusText"/></td>
              <xsl:if test="$IncludeActionType = '1'"><td><xsl:value-of select="@actiontype"/></td></xsl:if>
              <xsl:if test="$IncludeActionStartTime = '1'"><td><xsl:value-of select="@starttime"/></td></xsl:if>
              <xsl:if test="$IncludeActionEndTime = '1'"><td><xsl:value-of select="@endtime"/></td></xsl:if>
              <xsl:if test="$IncludeActionRunTime = '1'"><td><xsl:value-of select="substring(@runtime, 9)"/></td></xsl:if>
            </tr>
            <xsl:if test="$IncludeOutput = '1' and (message or messagegroup)">
              <tr class="output"><td colspan="7"><xsl:for-each select="message | messagegroup//message"><pre><xsl:value-of select="."/></pre></xsl:for-each></td></tr>
            </xsl:if>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
