<?xml version="1.0" encoding="UTF-8"?>
<!-- A run log as a tree of action lists and actions. -->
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
          ul { list-style: none; padding-left: 1.5em; } pre { margin: 0 0 0 2em; } .meta { opacity: 0.7; }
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
                 oninput="for (const r of document.querySelectorAll('li.action')) r.hidden = !r.textContent.toLowerCase().includes(this.value.toLowerCase());"/>
        </xsl:if>
        <ul><xsl:apply-templates select="//actionlist[not(ancestor::actionlist)] | /action"/></ul>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="actionlist">
    <li class="actionlist"><b><xsl:value-of select="@name"/></b>
      <ul><xsl:apply-templates select="actionlist | action"/></ul>
    </li>
  </xsl:template>

  <xsl:template match="action">
    <xsl:choose>
      <xsl:when test="$ErrorsOnly = '1' and @status != '6' and @status != '7'">
        <xsl:apply-templates select="actionlist | action"/>
      </xsl:when>
      <xsl:otherwise>
        <li class="action">
          <xsl:if test="@status = '6'"><xsl:attribute name="class">action failed</xsl:attribute></xsl:if>
          <xsl:if test="$LineNumbers = '1'"><xsl:number count="action" level="any"/>. </xsl:if>
          <xsl:value-of select="@name"/> [<xsl:value-of select="@statusText"/>]
          <span class="meta">
            <xsl:if test="$IncludeActionType = '1'"> <xsl:value-of select="@actiontype"/></xsl:if>
            <xsl:if test="$IncludeActionStartTime = '1'"> start <xsl:value-of select="@starttime"/></xsl:if>
            <xsl:if test="$IncludeActionEndTime = '1'"> end <xsl:value-of select="@endtime"/></xsl:if>
            <xsl:if test="$IncludeActionRunTime = '1'"> took <xsl:value-of select="substring(@runtime, 9)"/></xsl:if>
          </span>
          <xsl:if test="$IncludeOutput = '1'">
            <xsl:for-each select="message | messagegroup//message"><pre><xsl:value-of select="."/></pre></xsl:for-each>
          </xsl:if>
          <xsl:if test="actionlist | action"><ul><xsl:apply-templates select="actionlist | action"/></ul></xsl:if>
        </li>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
